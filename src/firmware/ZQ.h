// The client side of the ZQ module protocol: reads a module's identity and
// state, sets its platform and replaces its controller firmware, over a
// serial line or UDP. Every operation is a coroutine that waits through the
// activity, so a 10 s restart or a long upload keeps the window alive.
//
// The class shows nothing itself: failures are QraError with the Czech text,
// progress goes out by onProgress.
#pragma once

#include "firmware/IntelHexTools.h"
#include "firmware/ZQFrames.h"
#include "terminals/ComPortDrv.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <span>

class TActivity;
class TZQTransport;

// Waits of the protocol; tests shorten the steps.
struct TZQTimings {
    int SerialTimeoutMs = 1000;
    int UdpTimeoutMs = 5000;
    int ReplyTimeoutMs = 1000;       // completion, restart and platform replies
    int SerialSliceMs = 100;
    int RestartStepMs = 100;         // 100 steps after a firmware upload
    int PlatformRestartStepMs = 50;  // 100 steps after a platform setup
};

class TZQModule : public QObject {
    Q_OBJECT
public:
    explicit TZQModule(TActivity& activity, uint32_t accessCode = kDefaultZQAccessCode,
                       TZQTimings timings = {}, QObject* parent = nullptr);
    ~TZQModule() override;

    // The code every frame carries (the settings' "ZQ.AccessCode").
    void SetAccessCode(uint32_t accessCode) { FAccessCode = accessCode; }
    // Where COM names lead (the settings' [COMPorts] section).
    void SetPortPaths(const TComPortPaths& paths) { FCOM.SetPortPaths(paths); }

    // An empty host selects the serial port APort ("COM3"); else UDP to
    // AHost:APort. The log is emptied on success.
    void OpenPort(const QString& AHost, const QString& APort);
    bool Opened() const;
    void ClosePort();

    QCoro::Task<> LoadDeviceInfo();
    QCoro::Task<> UploadFirmWare(QString filename);
    QCoro::Task<> UploadFirmWare(QStringList lines);
    // An image already built (off the main thread, see FirmwareReading.h).
    QCoro::Task<> UploadFirmWare(std::shared_ptr<const TIntelHex> image);
    QCoro::Task<> PlatformSetup(uint16_t pid, QString pdesc);
    void SendInputsBuf(std::span<const uint32_t> buf, uint16_t AState, uint32_t pindex);

    QString ErrorMsg() const { return FErrorMsg; }
    bool SerialMode() const { return FSerialMode; }
    // The last LoadDeviceInfo got a valid reply (it reports no error when not).
    bool InfoRead() const { return FInfoRead; }
    int Timeout() const { return FTimeout; }
    int Progress() const { return FProgress; }
    QString ProgressMsg() const { return FProgressMsg; }
    QString DeviceName() const { return FDeviceName; }
    QString DeviceDesc() const { return FDeviceDesc; }
    QString DeviceVersionFW() const { return FDeviceVersionFW; }
    QString DeviceVersionCGI() const { return FDeviceVersionCGI; }
    uint8_t DeviceAddress() const { return FDeviceAddress; }
    uint16_t DeviceStatus() const { return FDeviceStatus; }
    uint16_t DeviceConfig() const { return FDeviceConfig; }
    uint16_t DevicePlatform() const { return FDevicePlatform; }
    QString DevicePlatformGen() const { return FDevicePlatformGen; }
    uint16_t DeviceBldrResult() const { return FDeviceBldrResult; }
    QString DeviceErrors() const;
    QString CPKVersion() const { return FCPKVersion; }
    QString XPTVersion() const { return FXPTVersion; }
    // Every frame sent and every receive, in hex; the access code is masked.
    QString RcvLOG() const { return FRcvLOG; }

Q_SIGNALS:
    void onProgress(TZQModule* sender);

private:
    void CheckOpened() const;
    void IWrite(const QByteArray& frame);
    QCoro::Task<QByteArray> IRead(int count, int timeout);
    // Sends the frame and returns the first valid reply within `attempts`.
    QCoro::Task<QByteArray> Exchange(QByteArray frame, uint8_t code, int minSize, int timeout, int attempts);
    QCoro::Task<> UploadImage();
    void SetProgress(int value, const QString& text);
    // 100 steps of progress with the text while the module restarts, then
    // its information read again.
    QCoro::Task<> WaitForRestart(QString text, int stepMs);
    void ClearDeviceFields();
    void ReadInfoReply(const QByteArray& reply);
    void ReadJsonInfo(const QByteArray& reply);
    void Log(const char* direction, const QByteArray& bytes, bool maskCode);

    TActivity& FActivity;
    uint32_t FAccessCode;
    TZQTimings FTimings;
    QString FErrorMsg;
    bool FSerialMode = false;
    TComPortDriver FCOM;
    std::unique_ptr<TZQTransport> FTransport;
    int FTimeout = 5000;
    uint16_t FDeviceStatus = 0;
    QString FDeviceVersionFW;
    QString FDeviceVersionCGI;
    QString FDeviceName;
    uint16_t FDeviceConfig = 0;
    uint16_t FDevicePlatform = 0;
    QString FDevicePlatformGen;
    QString FCPKVersion;
    QString FXPTVersion;
    TIntelHex FIH;
    int FProgress = 0;
    uint16_t FDeviceBldrResult = 0;
    uint8_t FDeviceAddress = 0;
    QString FDeviceDesc;
    QString FProgressMsg;
    QString FRcvLOG;
    bool FInfoRead = false;  // the last LoadDeviceInfo got a valid reply
};

// "x51", "AVR" or "?" from the platform's top nibble.
QString ZQPlatformGen(uint16_t platform);
// Names of the error bits of a status word, joined by ", ".
QString ZQDeviceErrors(uint16_t status);
