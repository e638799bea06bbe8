// The lower part of the device list panel: giving an address by MAC, and the
// network parameters (address, mask, gateway) of the selected device.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class TIPAddressEdit;
struct TDeviceListItem;

class TNetworkParamsPanel : public QWidget {
    Q_OBJECT
public:
    explicit TNetworkParamsPanel(QWidget* parent = nullptr);

    // Fills LNWCfg and the three fields from the selected device (none: the
    // red notice), as the refresh of the setup pages does.
    void ShowDevice(const TDeviceListItem* item);
    void Clear();
    // Shows a message in LNWCfg, red when it is an error.
    void SetTitle(const QString& html);

    QLabel* LExplanation;
    QLineEdit* EMAC;
    TIPAddressEdit* EIPAssign;
    QPushButton* BtnAssignIPByMAC;
    QLabel* LLoadConfig;  // link "Načíst parametry..."
    QLabel* LNWCfg;
    TIPAddressEdit* EDevIP;
    TIPAddressEdit* EDevMask;
    TIPAddressEdit* EDevGW;
    QPushButton* BtnPingIP;
    QPushButton* BtnPingGW;
    QPushButton* BtnSetDevNWCfg;
    QWidget* DeviceParams;  // LNWCfg and the fields: visible when a device is selected

Q_SIGNALS:
    void LoadConfigRequested();
};
