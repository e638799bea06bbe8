/*
 * Checks for a program update and fetches it. Start downloads the info text in the background;
 * UpdateInfoDownloaded reads the offer, refuses any not protected by https or a SHA256 sum, asks
 * the user, and streams the installer into a new private folder through TSha256File, which hashes
 * on the download thread. ShowDownloadProgress refreshes the status every 250 ms meanwhile.
 * SetupFileDownloaded flushes, compares the digest, deletes a bad file, and hands a good one to
 * IInstallerHandOver or tells the user how to install it by hand. FSetupFile and FSetupFolder name
 * what DeleteSetupFile removes, and the check ends by emitting finished().
 */
#include "update/UpdateCheck.h"

#include "app/Activity.h"
#include "app/IniFile.h"
#include "app/UserDialogs.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>

// The installer file, hashing what is written to it: the download thread
// writes, so the check costs no second pass over the file on the main thread.
class TSha256File : public QFile {
public:
    explicit TSha256File(const QString& name) : QFile(name) {}
    // Lower-case hex, the same form as FExpectedSha256, which ReadUpdateOffer lowers.
    QByteArray Digest() const { return FHash.result().toHex(); }

protected:
    // QFile::write ends up here; only the bytes actually written are hashed, so the digest always
    // matches the file's contents.
    qint64 writeData(const char* data, qint64 len) override
    {
        const qint64 written = QFile::writeData(data, len);
        if (written > 0) FHash.addData(QByteArrayView(data, written));
        return written;
    }

private:
    QCryptographicHash FHash{QCryptographicHash::Sha256};
};

namespace {

const QString kSection = QStringLiteral("QRA");

// Accepts exactly 64 lower-case hex digits; upper case in the info file still passes because the
// value is lowered when read.
bool IsSha256Hex(const QByteArray& text)
{
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// The info text is small: at most 64 KiB within 30 s, ended if it averages under 10 bytes a second
// over 15 s.
TURLFileOptions DescriptionDownloadDefaults()
{
    TURLFileOptions o;
    o.ConnectTimeoutMs = 15000;
    o.TotalTimeoutMs = 30000;
    o.LowSpeedBytes = 10;
    o.LowSpeedSeconds = 15;
    o.MaxBytes = 64 * 1024;
    return o;
}

// The installer may take 30 minutes and 512 MiB, but must average at least 1 KiB a second over any
// 60 s.
TURLFileOptions InstallerDownloadDefaults()
{
    TURLFileOptions o;
    o.ConnectTimeoutMs = 15000;
    o.TotalTimeoutMs = 30 * 60 * 1000;
    o.LowSpeedBytes = 1024;
    o.LowSpeedSeconds = 60;
    o.MaxBytes = qint64(512) * 1024 * 1024;
    return o;
}

uint32_t VersionToNumber(const QString& version)
{
    static constexpr uint32_t kWeights[4] = {1000000, 10000, 100, 1};
    const QStringList parts = version.split(QLatin1Char('.'));
    uint32_t number = 0;
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const uint part = parts[i].trimmed().toUInt(&ok);
        if (ok) number += static_cast<uint32_t>(part) * kWeights[i];  // wraps as the 32-bit original does
    }
    return number;
}

std::optional<TUpdateOffer> ReadUpdateOffer(const QString& infoText, const QString& currentVersion)
{
    const TIniFile info = TIniFile::FromText(infoText);
    TUpdateOffer offer;
    offer.Version = info.ReadString(kSection, QStringLiteral("Version"), {});
    offer.URL = info.ReadString(kSection, QStringLiteral("URL"), {});
    offer.Sha256 = info.ReadString(kSection, QStringLiteral("SHA256"), {}).toLatin1().toLower();
    const uint32_t current = VersionToNumber(currentVersion);
    const uint32_t offered = VersionToNumber(offer.Version);
    // Missing keys read as empty. Example: current "1.2" gives 1020000 and offered "1.3" gives
    // 1030000, so the offer stands; an equal or lower version, an empty URL, or either version
    // parsing to 0 gives none.
    if (current == 0 || offered == 0 || offer.URL.isEmpty() || offered <= current) return std::nullopt;
    return offer;
}

TUpdateCheck::TUpdateCheck(TUpdateCheckOptions options, TActivity& activity, IUserDialogs& dialogs,
                           IInstallerHandOver& handOver, QObject* parent)
    : QObject(parent),
      FOptions(std::move(options)),
      FActivity(activity),
      FDialogs(dialogs),
      FHandOver(handOver),
      FURLFileUpdateInfo(std::make_unique<TURLFile>(FOptions.Description)),
      FURLFileSetup(std::make_unique<TURLFile>(FOptions.Installer))
{
    // The progress timer runs only while the installer downloads; SetupFileDownloaded stops it.
    FProgressTimer.setInterval(250);
    connect(&FProgressTimer, &QTimer::timeout, this, &TUpdateCheck::ShowDownloadProgress);
    connect(FURLFileUpdateInfo.get(), &TURLFile::downloadFinished, this, &TUpdateCheck::UpdateInfoDownloaded);
    connect(FURLFileSetup.get(), &TURLFile::downloadFinished, this, &TUpdateCheck::SetupFileDownloaded);
}

// Resetting the TURLFile aborts and awaits its thread, so the file is no longer written when it is
// deleted; Downloading() is read first because it cannot be asked afterwards.
TUpdateCheck::~TUpdateCheck()
{
    // The download thread ends before its file is closed and deleted.
    const bool downloading = FURLFileSetup->Downloading();
    FURLFileSetup.reset();
    FURLFileUpdateInfo.reset();
    if (downloading) DeleteSetupFile();
}

void TUpdateCheck::Start()
{
    // Without an info URL the check ends at once, with nothing downloaded.
    if (FOptions.InfoURL.isEmpty()) return Finish();
    FURLFileUpdateInfo->ThreadedDownloadTextContent(FOptions.InfoURL);
}

void TUpdateCheck::Finish() { Q_EMIT finished(); }

void TUpdateCheck::UpdateInfoDownloaded()
{
    // A failed info download ends the check without telling the user.
    if (!FURLFileUpdateInfo->Error().isEmpty()) return Finish();
    const std::optional<TUpdateOffer> offer = ReadUpdateOffer(FURLFileUpdateInfo->Content(), FOptions.CurrentVersion);
    if (!offer) return Finish();
    const QString& version = offer->Version;
    const QString& url = offer->URL;
    const QByteArray& sha256 = offer->Sha256;

    // Only an installer that cannot have been changed on the way is offered.
    const QString scheme = QUrl(url).scheme().toLower();
    const bool shaGiven = !sha256.isEmpty();
    // Refused: a scheme other than http or https, a given sum that is not 64 hex digits, or plain
    // http with no sum. Accepted: https with or without a sum, and http with a valid sum.
    if ((scheme != QLatin1String("https") && scheme != QLatin1String("http")) || (shaGiven && !IsSha256Hex(sha256)) ||
        (scheme == QLatin1String("http") && !shaGiven)) {
        FActivity.ReportFailure(QStringLiteral(
            "Je k dispozici nová verze programu %1, ale server ji nenabízí bezpečně (adresa https nebo "
            "kontrolní součet SHA256). Aktualizace nebude stažena.").arg(version));
        return Finish();
    }
    if (!FDialogs.QuestionBox(QStringLiteral("Stáhnout aktualizaci programu?"))) return Finish();

    // A new folder only this user can enter: nobody else can swap the file
    // between the download and the installer.
    const QString base = FOptions.TempFolder.isEmpty() ? QDir::tempPath() : FOptions.TempFolder;
    if (base.isEmpty() || !QFileInfo(base).isDir()) return Finish();
    QTemporaryDir folder(base + QStringLiteral("/qra-update-XXXXXX"));
    // The folder must outlive this function; DeleteSetupFile removes it when the file is not kept.
    folder.setAutoRemove(false);
    if (!folder.isValid()) return Finish();
    FSetupFolder = folder.path();
    FSetupFile = folder.filePath(QStringLiteral("qra_setup.deb"));
    FExpectedSha256 = sha256;
    FSetupFileStream = std::make_unique<TSha256File>(FSetupFile);
    // NewOnly makes opening fail if the name already exists; the new folder is removed then.
    if (!FSetupFileStream->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        DeleteSetupFile();
        return Finish();
    }
    // Without a checksum only TLS vouches for the bytes: no hop may leave it.
    if (!shaGiven) {
        // The idle default downloader is replaced, so the new one must be connected again.
        TURLFileOptions httpsOnly = FOptions.Installer;
        httpsOnly.HttpsOnly = true;
        FURLFileSetup = std::make_unique<TURLFile>(httpsOnly);
        connect(FURLFileSetup.get(), &TURLFile::downloadFinished, this, &TUpdateCheck::SetupFileDownloaded);
    }
    // The stream stays owned here and untouched until SetupFileDownloaded.
    FURLFileSetup->ThreadedDownloadStream(url, FSetupFileStream.get());
    FProgressText = QStringLiteral("Probíhá stahování aktualizace programu...");
    FActivity.ShowStatus(FProgressText);
    FProgressTimer.start();
}

// Example: 3000000 of 12000000 bytes shows "25 %"; with no announced size, 2500000 bytes show
// "2441 kB". qBound keeps the percentage at 100 if more arrives than announced, and unchanged text
// is not sent again.
void TUpdateCheck::ShowDownloadProgress()
{
    const TTransferProgress& progress = FURLFileSetup->Progress();
    const qint64 done = progress.Done, total = progress.Total;
    QString text = QStringLiteral("Probíhá stahování aktualizace programu... ");
    if (total > 0)
        text += QStringLiteral("%1 %").arg(qBound(qint64(0), done * 100 / total, qint64(100)));
    else
        text += QStringLiteral("%1 kB").arg(done / 1024);
    if (text == FProgressText) return;
    FProgressText = text;
    FActivity.ShowStatus(text);
}

void TUpdateCheck::SetupFileDownloaded()
{
    FProgressTimer.stop();
    QString error = FURLFileSetup->Error();
    QByteArray digest;
    if (FSetupFileStream) {
        // A failed flush replaces the error only when the download itself succeeded, so the first
        // cause is reported.
        if (!FSetupFileStream->flush() && error.isEmpty())
            error = QStringLiteral("Nelze uložit soubor \"%1\": %2").arg(FSetupFile, FSetupFileStream->errorString());
        digest = FSetupFileStream->Digest();
        FSetupFileStream->close();
        FSetupFileStream.reset();
    }
    // Without an expected sum only TLS vouches for the bytes, and the digest is not compared.
    if (error.isEmpty() && !FExpectedSha256.isEmpty() && digest != FExpectedSha256)
        error = QStringLiteral("Stažená aktualizace programu neodpovídá kontrolnímu součtu SHA256 a byla smazána.");
    if (!error.isEmpty()) {
        // A partial or altered file is of no use to anyone.
        DeleteSetupFile();
        FActivity.ReportFailure(error);
        return Finish();
    }

    FActivity.ShowStatus(QStringLiteral("Aktualizace programu byla stažena."));
    if (!FDialogs.QuestionBox(QStringLiteral("Aktualizace programu byla stažena. Provést aktualizaci?"))) {
        DeleteSetupFile();
        return Finish();
    }
    // On hand-over the check finishes and then asks for the program to close so the installer can
    // run.
    if (FHandOver.OpenInstaller(FSetupFile)) {
        Finish();
        Q_EMIT closeRequested();
        return;
    }
    // No desktop installer for the package: the user installs it by hand.
    FDialogs.InfoBox(QStringLiteral("Aktualizaci nelze spustit automaticky. Balíček je uložen v souboru\n%1\n"
                                    "Nainstalujte jej příkazem:\nsudo apt install %1")
                         .arg(FSetupFile));
    Finish();
}

void TUpdateCheck::DeleteSetupFile()
{
    // rmdir removes the folder only when it is empty. Both names are cleared so a second call does
    // nothing.
    if (!FSetupFile.isEmpty()) QFile::remove(FSetupFile);
    if (!FSetupFolder.isEmpty()) QDir().rmdir(FSetupFolder);
    FSetupFile.clear();
    FSetupFolder.clear();
}
