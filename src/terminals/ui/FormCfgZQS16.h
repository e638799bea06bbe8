// "Rozšířené možnosti nastavení vysílače ZQS-16": the ZQS-16 transmitter on a
// COM port over RS-232. The user connects, watches the 16 inputs live from
// the frames the transmitter sends by itself, and sets its protocol (ZQS ->
// ZQR or ZQS -> TQV) and address. A second page shows how to wire it.
//
// The dialog owns its serial driver and polls it from a 100 ms timer; the
// frames, the time rules and the state are TZQS16Link's, the dialog only shows
// them. It is opened without blocking the main window, created once and only
// hidden when closed (closing disconnects), so its grids keep what they held.
#pragma once

#include "terminals/ComPortDrv.h"
#include "terminals/ZQS16Link.h"

#include <QDialog>
#include <QTimer>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;

class TCfgZQS16Form : public QDialog, private IZQSPort {
    Q_OBJECT
public:
    // Rows of the input grids, below the input numbers.
    enum TGridRow { grState = 0, grBuf = 1, grInterv = 2 };

    explicit TCfgZQS16Form(const TComPortPaths& portPaths, QWidget* parent = nullptr);
    ~TCfgZQS16Form() override;

    void Timer1Timer();
    void CBCOMPortChange();
    void BtnCOMClick();
    void BtnSetupClick();
    void ConnectZQSPort();
    void DisconnectZQSPort();
    void ShowZQSInputs(const TZQSInputs& inputs);
    void UpdateZQSControls();

    // The text of input k's cell (1..16) in a row.
    QString InputCellText(int input, TGridRow row) const;
    TZQS16Link& Link() { return FLink; }
    TComPortDriver& COM() { return FCOM; }

    QTabWidget* Pager;
    QWidget* PageConnection;
    QWidget* PageInfo;
    QComboBox* CBCOMPort;
    QPushButton* BtnCOM;
    QLabel* LPortState;
    QLabel* Label2;
    QLabel* LZQSState;
    QLabel* PanelData;
    QComboBox* CBProto;
    QSpinBox* EAddr;
    QPushButton* BtnSetup;
    QLabel* Label1;
    QTableWidget* Grid1;
    QTableWidget* Grid2;
    QLabel* ImageWiring;
    QLabel* HTMLabelInfo;
    QTimer Timer1;

protected:
    void showEvent(QShowEvent* event) override;
    // Escape and the window's close button: hidden, and the port closes.
    void reject() override;

private:
    bool ZQSPortOpen() const override { return FCOM.Opened(); }
    int ZQSPortRead(uint8_t* buffer, int count) override { return FCOM.Read(buffer, count); }
    void ZQSPortWrite(const QByteArray& frame) override;

    void BuildConnectionPage();
    void BuildInfoPage();
    void FillPortList(const TComPortPaths& paths);
    QTableWidget* MakeGrid(int firstInput, const QString& name);
    // A port that failed in a tick or a write: closed, and the error shown.
    void PortFailed(const std::exception& error);

    TComPortDriver FCOM;
    TZQS16Link FLink;
    int32_t FTimerCnt = 0;
};
