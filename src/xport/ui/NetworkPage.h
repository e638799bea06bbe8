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
class TNetworkParamsPanel;
class TSetupPager;

class TNetworkPage : public QWidget {
    Q_OBJECT
public:
    explicit TNetworkPage(TDeviceList& list, QWidget* parent = nullptr);

    QToolButton* BtnDeviceList;
    QPushButton* BtnSearchDevicesBroadcast;
    QPushButton* BtnSearchDevicesInterval;
    QPushButton* BtnRefresh;
    QPushButton* BtnChangeDesc;
    QPushButton* BtnTest;
    QPushButton* BtnDevicePING;
    QLabel* LAdapter;
    QComboBox* CBAdapters;
    TDeviceListView* DeviceList;
    TNetworkParamsPanel* LowerPanel;
    QSplitter* Splitter;
    QTabWidget* RightPager;
    QWidget* SetupPage;
    TSetupPager* SetupDevPager;
    QWidget* WebPage;
    QWidget* TelnetPage;
};
