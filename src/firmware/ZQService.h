// The service functions for one ZQ module that the ZQ page offers a
// technician: read its identity and state, give it a platform and name from
// the list of models, and update it from an Intel HEX file or a package
// (controller firmware over the module protocol; over the network also the
// XPort's CGI image and web manager by TFTP).
//
// The page only shows what this class reports: the information text
// (infoChanged), the status and progress (through the activity) and whether
// an update runs (updateActiveChanged). A failure ends the action with its
// text in the status line; the only question is the older-platform warning.
#pragma once

#include "app/CurlRunner.h"
#include "firmware/ZQ.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <memory>

class IUserDialogs;
class TActivity;

// TFTP and the restart wait after a CGI image; tests shorten them.
struct TZQServiceTimings {
    quint16 TftpPort = 69;
    int TftpTimeoutMs = 4000;  // per packet
    int TftpRetries = 4;
    int RestartStepMs = 150;  // 100 steps: 15 s
};

// The model list of the page, the separator included.
QStringList ZQPlatformItems();

// A model list item: the name is the text before the first blank, the
// platform the four hex digits after the first "0x" (0 when absent or not
// hex). Either missing makes the item no valid choice.
struct TZQPlatformChoice {
    QString Name;
    uint16_t Platform = 0;
    bool Valid() const { return Platform != 0 && !Name.isEmpty(); }
};
TZQPlatformChoice ParseZQPlatformItem(const QString& item);

// The information text before anything was read.
QString ZQInitialInfoHtml();
// What the module reported, as the page shows it (device texts escaped).
QString ZQInfoHtml(const TZQModule& zq);

class TZQService : public QObject {
    Q_OBJECT
public:
    TZQService(TActivity& activity, IUserDialogs& dialogs, TZQModule& zq, QObject* parent = nullptr);
    ~TZQService() override;

    void SetPackagePassword(const QString& password) { FPassword = password; }
    void SetTimings(const TZQServiceTimings& timings) { FTimings = timings; }

    // Reads and shows the module's information; false (the error shown) on failure.
    QCoro::Task<bool> LoadZQInfo(QString host, QString port);
    // Sets the platform and name of the model list item `item`.
    QCoro::Task<> ZQPlatformSetup(QString host, QString port, QString item);
    // The update from a ".hex" file or a package.
    QCoro::Task<> ZQFirmwareUpdate(QString host, QString port, QString fileName);
    // The "i" box: the description of the package, or why it cannot be
    // opened; empty when the file does not exist. Read off the main thread.
    QCoro::Task<QString> PackageDescription(QString fileName) const;

    bool UpdateActive() const { return FZQFWUpdateActive; }
    TZQModule& Module() { return FZQModule; }
    QString InfoHtml() const { return FInfoHtml; }

Q_SIGNALS:
    void infoChanged(const QString& html);
    void updateActiveChanged(bool active);

private:
    void SetInfo(const QString& html);
    void ShowFailure(const std::exception& error);
    void BeginZQUpdate();
    void EndZQUpdate();
    // The parts done, in order ("FirmWare", "CGI", "WEBM").
    QCoro::Task<QStringList> UploadFile(QString fileName, QString host, QString port);
    QCoro::Task<> TftpUpload(QString host, QString remoteName, QByteArray image, QString what);

    TActivity& FActivity;
    IUserDialogs& FDialogs;
    TZQModule& FZQModule;
    QString FPassword;
    TZQServiceTimings FTimings;
    QString FInfoHtml;
    bool FZQFWUpdateActive = false;
    std::shared_ptr<TTransferProgress> FTransfer;
    QTimer FTransferTimer;  // copies the TFTP progress to the activity
    TCurlRunner FCurl;      // last: a transfer still running ends first
};
