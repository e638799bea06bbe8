// The page "Nastavení přes TELNET" of the network page: a plain Telnet
// terminal for the device's setup console (TCP port 9999 of the XPort).
// The user enters an address and port, connects, types into a read-only
// text area whose keys go out at once, and sees the device's output as the
// serial terminal shows it.
//
// A room of its own: it owns the session, reports through the activity,
// keeps its settings key "Telnet.Address", and takes the selected device's
// address while no session is open.
#pragma once

#include "app/Settings.h"
#include "terminals/TelnetSession.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class TActivity;
class TLinkLabel;
class TTerminalMemo;

class TTelnetPage : public QWidget {
    Q_OBJECT
public:
    explicit TTelnetPage(TActivity& activity, QWidget* parent = nullptr);

    void LoadSettings(const TTerminalSettings& settings);
    void SaveSettings(TTerminalSettings& settings) const;

    // The focused device of the list changed: its address goes into the
    // address field unless a session is open.
    void SelectedDeviceChanged(const QString& ip);
    // The ZQ service page's shortcut: the device's setup console on port
    // 9999 (nothing more while a session is open).
    void TelnetSetup(const QString& ip);

    void BtnTelnetConnectClick();
    void BtnTelnetDisconnectClick();
    void MemoTelnetKeyPress(const QString& text);
    void UpdateTelnetControls();

    TTelnetSession& TelnetClient() { return FTelnetClient; }

    QLineEdit* ETelnetIP;
    QLineEdit* ETelnetPort;
    QPushButton* BtnTelnetConnect;
    QPushButton* BtnTelnetDisconnect;
    TLinkLabel* HTMLabel2;
    TTerminalMemo* MemoTelnet;

Q_SIGNALS:
    void ifModeRequested();

private:
    void TelnetClientSessionConnected(int error, const QString& message);
    void TelnetClientSessionClosed(int error, const QString& message);
    void TelnetClientDataAvailable(const QByteArray& data);
    void TelnetClientDisplay(const QString& text);

    TActivity& FActivity;
    TTelnetSession FTelnetClient;
    bool FTelnetConnectedFlag = false;
};
