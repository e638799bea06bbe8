// The "Seznam..." menu: adding a device by address, loading and saving the
// list file, removing one entry or all, and leaving the program.
#pragma once

#include <QMenu>

class IDeviceListHost;
class TActivity;
class TDeviceList;
class TDeviceListView;
class TDiscovery;
class TEnterIPForm;

// Every reference given to the constructor is kept, not owned, so the list, view, discovery,
// activity, host and dialog must outlive the menu.
class TDeviceListMenu : public QMenu {
    Q_OBJECT
public:
    TDeviceListMenu(TDeviceList& list, TDeviceListView& view, TDiscovery& discovery, TActivity& activity,
                    IDeviceListHost& host, TEnterIPForm& enterIPForm, QWidget* parent = nullptr);

    // Save and load by path without any dialog; both let the QraError of the file functions
    // through.
    void SaveDeviceList(const QString& path);
    void LoadDeviceList(const QString& path);

    void MenuDeviceListAddClick();
    void MenuDeviceListLoadFromFileClick();
    void MenuDeviceListSaveToFileClick();
    void MenuDeviceRemoveClick();
    void MenuDeviceListClearClick();

    // Created by addAction in the constructor and owned by the menu.
    QAction* MenuDeviceListAdd;
    QAction* MenuDeviceListLoadFromFile;
    QAction* MenuDeviceListSaveToFile;
    QAction* MenuDeviceRemove;
    QAction* MenuDeviceListClear;
    QAction* MenuDeviceSetType;
    QAction* MenuDeviceUpdate;
    QAction* MenuDeviceListExit;

Q_SIGNALS:
    // Emitted by the exit action; the menu itself closes nothing.
    void ExitRequested();

private:
    TDeviceList& FList;
    TDeviceListView& FView;
    TDiscovery& FDiscovery;
    TActivity& FActivity;
    IDeviceListHost& FHost;
    TEnterIPForm& FEnterIPForm;
};
