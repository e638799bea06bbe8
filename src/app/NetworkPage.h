// The page "Nastavení přes síť": on the left the tool bar, the adapter choice,
// the device list and the device's network parameters; on the right the
// setup pages per device type, the web page and the Telnet terminal.
#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QSplitter;
class QTabWidget;
class QToolButton;
class TDeviceList;
class TDeviceListView;

class TNetworkPage : public QWidget {
    Q_OBJECT
public:
    explicit TNetworkPage(TDeviceList& list, QWidget* parent = nullptr);

    QToolButton* BtnDeviceList;
    QPushButton* BtnSearchDevicesBroadcast;
    QPushButton* BtnSearchDevicesInterval;
    QPushButton* BtnRefresh;
    QLabel* LAdapter;
    QComboBox* CBAdapters;
    TDeviceListView* DeviceList;
    QWidget* LowerPanel;
    QSplitter* Splitter;
    QTabWidget* RightPager;
    QWidget* SetupPage;
    QWidget* WebPage;
    QWidget* TelnetPage;
};
