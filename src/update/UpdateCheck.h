// The check for a newer version of the program, once per start: the update
// description ("qra.inf", INI text, section "QRA": Version, URL, SHA256) is
// fetched in the background; a newer version is offered, its installer
// downloaded into a private temporary folder, verified, and after a second
// question handed to the desktop's package installer, and the program closes.
//
// Only a download the program can trust is offered: an https URL (checked
// against SHA256 when the description gives one) or an http URL with a
// SHA256; without a SHA256 every hop of the download, redirects included,
// must be https. A failed or mismatching download and a declined installer
// are deleted. Failures of the description itself are silent. Both downloads
// have limits fit for what they fetch: the description a few seconds and
// kilobytes, the installer minutes and megabytes (its progress in the status).
#pragma once

#include "update/URLFile.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>

class IUserDialogs;
class TActivity;
class TSha256File;

// "a.b.c.d" as a × 1000000 + b × 10000 + c × 100 + d; missing parts are 0,
// parts after the fourth are ignored, a part that is no whole number counts
// as 0. 0 means no valid version.
uint32_t VersionToNumber(const QString& version);

// What a description offers, when it offers a newer version than `current`
// (both versions valid, a URL given, the offered number greater).
struct TUpdateOffer {
    QString Version;
    QString URL;
    QByteArray Sha256;  // lower case as given; empty: none
};
std::optional<TUpdateOffer> ReadUpdateOffer(const QString& infoText, const QString& currentVersion);

// Starts the package installer with the downloaded file.
class IInstallerHandOver {
public:
    virtual ~IInstallerHandOver() = default;
    // False when the desktop has no installer for the file.
    virtual bool OpenInstaller(const QString& path) = 0;
};

TURLFileOptions DescriptionDownloadDefaults();
TURLFileOptions InstallerDownloadDefaults();

struct TUpdateCheckOptions {
    QString InfoURL;  // the full URL of qra.inf; empty: no check
    QString CurrentVersion = QStringLiteral(QRA_VERSION);
    QString TempFolder;  // where the private download folder is made; empty: the system's
    TURLFileOptions Description = DescriptionDownloadDefaults();
    TURLFileOptions Installer = InstallerDownloadDefaults();
};

class TUpdateCheck : public QObject {
    Q_OBJECT
public:
    TUpdateCheck(TUpdateCheckOptions options, TActivity& activity, IUserDialogs& dialogs,
                 IInstallerHandOver& handOver, QObject* parent = nullptr);
    // A download still running is aborted and its file deleted.
    ~TUpdateCheck() override;

    // Fetches the description in the background; nothing when InfoURL is empty.
    void Start();
    // The installer being or last downloaded; empty before.
    QString SetupFile() const { return FSetupFile; }

    // Completions of the two downloads (on the main thread).
    void UpdateInfoDownloaded();
    void SetupFileDownloaded();

Q_SIGNALS:
    // The installer has been handed over: the program closes.
    void closeRequested();
    // The check has ended, whichever way (for tests and the window).
    void finished();

private:
    void Finish();
    void DeleteSetupFile();
    void ShowDownloadProgress();

    TUpdateCheckOptions FOptions;
    TActivity& FActivity;
    IUserDialogs& FDialogs;
    IInstallerHandOver& FHandOver;
    std::unique_ptr<TSha256File> FSetupFileStream;  // open while the installer downloads
    std::unique_ptr<TURLFile> FURLFileUpdateInfo;
    std::unique_ptr<TURLFile> FURLFileSetup;
    QString FSetupFolder;  // the private folder of FSetupFile
    QString FSetupFile;
    QByteArray FExpectedSha256;  // lower-case hex; empty: none given
    QTimer FProgressTimer;          // the installer's progress into the status
    QString FProgressText;
};
