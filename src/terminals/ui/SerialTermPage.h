// The page "Nastavení přes sériový port": a plain serial terminal for a
// device's setup console. The user picks a port, speed and parity, connects,
// types into a read-only text area whose keys go straight to the port, and
// sees what the device sends, control bytes made visible. RTS and DTR can be
// switched by hand, CTS, DSR and DCD show as indicators, and one link sends
// the key sequence that brings an XPort into its setup mode after a power
// cycle.
//
// A room of its own: it owns its serial driver, polls it from a 50 ms timer
// (never waiting in a loop), reports through the activity and keeps its
// settings key "COM.Port".
#pragma once

#include "app/Settings.h"
#include "terminals/ComPortDrv.h"

#include <QTimer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class TActivity;
class TLinkLabel;
class TTerminalMemo;

class TSerialTermPage : public QWidget {
    Q_OBJECT
public:
    explicit TSerialTermPage(TActivity& activity, QWidget* parent = nullptr);

    // The port list is built from the [COMPorts] map; "COM.Port" selects
    // its item (letter case ignored), no item when it is not in the list.
    void LoadSettings(const TTerminalSettings& settings);
    void SaveSettings(TTerminalSettings& settings) const;

    void BtnCOMOpenClick();
    void BtnCOMCloseClick();
    void MemoCOMKeyPress(const QString& text);
    void HTMLabel13AnchorClick(const QString& anchor);
    void SerialTermTimerTimer();
    void UpdateSerialControls();

    TComPortDriver& COM() { return FCOM; }
    bool SetupEnterRunning() const { return FSerialTermSetupEnter; }

    QPushButton* BtnCOMOpen;
    QPushButton* BtnCOMClose;
    QComboBox* CBCOMPort;
    QComboBox* CBCOMBaud;
    QComboBox* CBCOMParity;
    QCheckBox* CHB_RTS;
    QCheckBox* CHB_DTR;
    QLabel* PanelCTS;
    QLabel* PanelDSR;
    QLabel* PanelDCD;
    TLinkLabel* HTMLabel3;
    QFrame* PanelXCOM;
    TLinkLabel* HTMLabel13;
    TTerminalMemo* MemoCOM;
    QTimer SerialTermTimer;

Q_SIGNALS:
    // The link "Kódování I/F Mode..." (the calculator lives with the network page).
    void ifModeRequested();

private:
    void BuildLayout();
    void FillPortList(const TComPortPaths& paths);
    void SerialPortStateChanged();
    void CHB_RTSClick();
    void CHB_DTRClick();
    // Writes to the port; a failure closes it and is reported once.
    void WriteToPort(const QByteArray& bytes);
    // A device that fails (unplugged) is reported once: the port closes.
    void PortFailed(const std::exception& error);
    void SearchSetupPrompt(int changedFrom);

    TActivity& FActivity;
    TComPortDriver FCOM;
    bool FSerialTermSetupEnter = false;
    int32_t FSerialTermSetupEnterX = 0;
    bool FSetupSearchAll = false;  // the next search covers the whole text
};
