// Updating one networked device: identify it (XPort packets, the web
// manager's manifest, device_info, INFO or the ZQ module), choose the
// matching firmware package, and send what the user ticked: the CGI image
// and the web manager by TFTP, the ZQ controller firmware frame by frame;
// after a CGI image wait for the restart and reconnect.
//
// The update dialog and qra-cli are thin layers over this class: it holds
// every text the user reads (statusChanged) and the progress
// (progressChanged, at most every 100 ms during a transfer).
#pragma once

#include "app/CurlRunner.h"
#include "devicesetup/DeviceTypes.h"
#include "firmware/FirmwareReading.h"
#include "firmware/ZQ.h"
#include "xport/XPortDef.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class IUserDialogs;
class TActivity;

// Where an update stands: what a stop at this moment would interrupt.
enum class TUpdateStage { Idle, Identifying, Sending, Restarting, Reconnecting, SendingFW, Reidentifying };

// Ports and waits; the defaults are the device's, tests shorten them.
struct TXPortUpdateTimings {
    quint16 XPortPort = XPORT_UDP_PORT;
    int XPortTimeoutMs = 3000;      // each XPort packet and the device_info answer
    int HttpTimeoutMs = 10000;      // connection and transfer of each HTTP request
    qint64 HttpMaxBytes = kDeviceAnswerMaxBytes;  // the most an answer may have
    quint16 HttpPort = 80;
    quint16 TftpPort = 69;
    int TftpTimeoutMs = 4000;       // per packet
    int TftpRetries = 4;
    int RestartStepMs = 150;        // 100 steps after a CGI image
    int ReconnectAttempts = 5;
    TZQTimings ZQ;
};

// What the identification found, as the dialog shows it.
struct TXPortDeviceInfo {
    QString IP, MAC, Type, ID, Platform, Desc, XPortID, VerCPK, VerCGI, VerFW, VerWebM;
};

// Versions the chosen package holds for this device; empty: nothing.
struct TXPortPackageInfo {
    QString VerCGI, VerFW, VerWebM;
};

class TXPortUpdate : public QObject {
    Q_OBJECT
public:
    TXPortUpdate(TActivity& activity, QString packagePassword, uint32_t zqAccessCode,
                 TXPortUpdateTimings timings = {}, QObject* parent = nullptr);
    ~TXPortUpdate() override;

    // The package list: entry i is the family didNBQ + i.
    static QStringList PackageNames();

    // Reset before every showing: nothing known, no package.
    void Reset(const QString& ip);
    // Clears what was known and identifies the device; a failure reports
    // "Načtení údajů selhalo!" and rethrows.
    QCoro::Task<> ReadDevice();
    // Opens the package of entry `index` (-1: none) and shows what it holds.
    QCoro::Task<> SelectPackage(int index);
    // A package file the user chose instead of the built-in one; its own
    // description names the family it is meant for.
    void LoadPackageFile(const QString& path);
    // The confirmation text when device and package disagree or the device's
    // type is unknown; empty when they agree.
    QString MismatchQuestion() const;
    // Asks that question, when there is one, through `dialogs`; true to go
    // on. RunUpdate sends nothing that was not confirmed this way.
    bool ConfirmUpdate(IUserDialogs& dialogs);
    // The update of what is ticked, then the identification again. A ticked
    // image that could not be sent fails the update, naming the image.
    QCoro::Task<> RunUpdate(bool cgi, bool webm, bool fw);

    // Images sent whole by the last RunUpdate ("CGI", "WEBM", "FW").
    const QStringList& SentImages() const { return FSent; }
    // What a stop at this moment interrupted and where the device stands.
    QString InterruptedText() const;

    const TXPortDeviceInfo& Info() const { return FInfo; }
    const TXPortPackageInfo& PackageInfo() const { return FPackageInfo; }
    TDeviceID DeviceID() const { return FDeviceID; }
    QString DeviceIDStr() const { return ::DeviceIDStr(FDeviceID); }
    int SelectedPackage() const { return FSelected; }
    bool DeviceInfoLoaded() const { return FDeviceInfoLoaded; }
    bool Uploading() const { return FUploading; }
    QString Status() const { return FStatus; }
    TZQModule& ZQ() { return FZQ; }

Q_SIGNALS:
    void statusChanged(const QString& text);
    void progressChanged(int percent);
    void infoChanged();
    void packageChanged();

private:
    void ShowDialogStatus(const QString& text);
    void SetProgress(int percent);
    void ClearDeviceInfo();
    QCoro::Task<bool> QueryDevice();
    QCoro::Task<> IdentifyDevice();
    QCoro::Task<> LoadPackage(QString name);
    void ShowPackageInfo(const QString& error);
    QCoro::Task<> UploadFile(QString type, QString remoteName);
    QCoro::Task<> UploadZQFirmware();
    QCoro::Task<std::optional<QByteArray>> UdpRequest(quint16 port, QByteArray request);
    QCoro::Task<QByteArray> HttpRequest(QString path);

    TActivity& FActivity;
    QString FPassword;
    TXPortUpdateTimings FTimings;
    TDeviceID FDeviceID = didUnknown;
    TPackagePtr FUpdateFiles;  // none: nullptr
    TZQModule FZQ;
    bool FDeviceInfoLoaded = false;
    TXPORTPacket_FW_INFO XFW{};
    TXPORTPacket_FW_INFO_EXT XFWE{};
    TXPORTPacket_Configuration XCFG{};
    bool FUploading = false;
    int FSelected = -1;
    QString FPackageName;       // the chosen package as the questions name it
    QString FConfirmedQuestion;  // what the user agreed to, see ConfirmUpdate
    TUpdateStage FStage = TUpdateStage::Idle;
    QString FStageImage;  // the image being sent while FStage is Sending
    QStringList FSent;
    QString FStatus;
    TXPortDeviceInfo FInfo;
    TXPortPackageInfo FPackageInfo;
    std::shared_ptr<TTransferProgress> FTransfer;
    QTimer FProgressTimer;  // copies the transfer's progress, as Timer2 did
    TCurlRunner FCurl;      // last: a transfer still running ends first
};
