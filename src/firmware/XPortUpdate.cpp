/*
 * Updates a networked device from a firmware package. ReadDevice identifies the device from XPort
 * UDP packets, HTTP and, for ZQ types, the ZQ module, and then loads the built-in package of its
 * family; LoadPackageFile loads a package the user chose instead. ConfirmUpdate records the
 * mismatch question the user agreed to, and RunUpdate sends only while that question is unchanged.
 * It uploads CGI and WEBM images over TFTP and controller firmware through the ZQ module, then
 * identifies the device again. FStage and FSent follow each step, so InterruptedText can tell what
 * an interruption left behind.
 */
#include "firmware/XPortUpdate.h"

#include "app/Activity.h"
#include "app/QraError.h"
#include "app/Worker.h"
#include "app/UserDialogs.h"
#include "devicesetup/DeviceInfoText.h"
#include "firmware/FirmwareReading.h"
#include "firmware/ZQTransport.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstring>

namespace {

// Ends the coroutine with a QraError carrying the text; no code after a call to it runs.
[[noreturn]] void Fail(const QString& text) { throw QraError(text.toStdString()); }

}  // namespace

TXPortUpdate::TXPortUpdate(TActivity& activity, QString packagePassword, uint32_t zqAccessCode,
                           TXPortUpdateTimings timings, QObject* parent)
    : QObject(parent),
      FActivity(activity),
      FPassword(std::move(packagePassword)),
      FTimings(timings),
      FZQ(activity, zqAccessCode, timings.ZQ)
{
    // The ZQ module reports its own progress straight to the window while it identifies or
    // flashes.
    connect(&FZQ, &TZQModule::onProgress, this, [this](TZQModule* zq) {
        SetProgress(zq->Progress());
        ShowDialogStatus(zq->ProgressMsg());
    });
    FProgressTimer.setInterval(100);
    // The transfer updates Done and Total in the shared FTransfer, and this timer turns them into
    // a percentage; for example, 3072 of 12288 bytes gives 25. Nothing happens when no transfer
    // runs or Total is still 0.
    connect(&FProgressTimer, &QTimer::timeout, this, [this] {
        if (!FTransfer) return;
        const qint64 total = FTransfer->Total;
        if (total > 0) SetProgress(int(std::lround(double(FTransfer->Done) * 100.0 / double(total))));
    });
}

TXPortUpdate::~TXPortUpdate() = default;

QStringList TXPortUpdate::PackageNames()
{
    // A name's position is the device ID minus one: SelectPackage, LoadPackageFile and
    // MismatchQuestion convert with index + 1 and FDeviceID - 1.
    return {QStringLiteral("NBQ-100, NBQ-200, PMW-60, PMV-70, starší ZQS, ZQR, ZQG"), QStringLiteral("NBQ-TQV"),
            QStringLiteral("NBQ-400"), QStringLiteral("TQV-500, TQV-mini"), QStringLiteral("ZQS, ZQR, ZQG - model 2018")};
}

void TXPortUpdate::ShowDialogStatus(const QString& text)
{
    FStatus = text;
    emit statusChanged(text);
}

// Percentages are clamped to 0..100, so attempt * 20 past the fifth reconnect attempt shows 100.
void TXPortUpdate::SetProgress(int percent) { emit progressChanged(qBound(0, percent, 100)); }

// Starts over for another address and forgets the confirmed question too, so a confirmation given
// for an earlier device cannot let RunUpdate send to this one.
void TXPortUpdate::Reset(const QString& ip)
{
    FDeviceID = didUnknown;
    FSelected = -1;
    FPackageName.clear();
    FConfirmedQuestion.clear();
    FStage = TUpdateStage::Idle;
    FSent.clear();
    FUpdateFiles.reset();
    FInfo = {};
    FInfo.IP = ip.trimmed();
    FPackageInfo = {};
    ShowDialogStatus(QString());
    SetProgress(0);
    emit infoChanged();
    emit packageChanged();
}

// Keeps only the address; FDeviceInfoLoaded stays false until IdentifyDevice sets it again.
void TXPortUpdate::ClearDeviceInfo()
{
    FDeviceID = didUnknown;
    const QString ip = FInfo.IP;
    FInfo = {};
    FInfo.IP = ip;
    XFW = {};
    XFWE = {};
    XCFG = {};
    FDeviceInfoLoaded = false;
    emit infoChanged();
    ShowDialogStatus(QStringLiteral("Zjišťuji informace o zařízení..."));
}

// On failure FStage stays Identifying, so InterruptedText reports the identification.
QCoro::Task<> TXPortUpdate::ReadDevice()
{
    FStage = TUpdateStage::Identifying;
    ClearDeviceInfo();
    try {
        co_await IdentifyDevice();
    } catch (const QraError&) {
        ShowDialogStatus(QStringLiteral("Načtení údajů selhalo!"));
        throw;
    }
    FStage = TUpdateStage::Idle;
}

// Sends one request on a fresh socket and waits for one reply. A socket that did not open and an
// empty reply after the timeout both give nullopt instead of an error, so callers treat silence as
// a missing answer.
QCoro::Task<std::optional<QByteArray>> TXPortUpdate::UdpRequest(quint16 port, QByteArray request)
{
    TZQUdpTransport socket(FActivity, FInfo.IP, port);
    if (!socket.Opened()) co_return std::nullopt;
    socket.Send(request);
    QByteArray reply = co_await socket.Receive(kZQMaxReceive, FTimings.XPortTimeoutMs);
    if (reply.isEmpty()) co_return std::nullopt;
    co_return reply;
}

// Connect time and total time share one limit, and the body is capped at HttpMaxBytes; any failure
// comes as the exception HttpGet throws.
QCoro::Task<QByteArray> TXPortUpdate::HttpRequest(QString path)
{
    const QString url = QStringLiteral("http://%1:%2%3").arg(FInfo.IP).arg(FTimings.HttpPort).arg(path);
    TCurlLimits limits;
    limits.ConnectTimeoutMs = FTimings.HttpTimeoutMs;
    limits.TotalTimeoutMs = FTimings.HttpTimeoutMs;
    limits.MaxBytes = FTimings.HttpMaxBytes;
    QByteArray body = co_await FCurl.HttpGet(FActivity, url, limits);
    co_return body;
}

// Returns whether all three XPort replies arrived. FInfo is filled either way, and an error from
// the NBQ-400 CGI request or from the ZQ module propagates.
QCoro::Task<bool> TXPortUpdate::QueryDevice()
{
    // 1. The three XPort packets; the first missing or wrong reply ends this step.
    bool loaded = false;
    {
        struct Step {
            uint8_t request, reply;
            int minSize;
            void* target;
            std::size_t size;
        };
        const Step steps[] = {{xptFWInfoRequest, xptFWInfoReply, 30, &XFW, sizeof XFW},
                              {xptFWInfoExtRequest, xptFWInfoExtReply, 33, &XFWE, sizeof XFWE},
                              {xptConfigRequest, xptConfigReply, 124, &XCFG, sizeof XCFG}};
        // Assumed true until a step fails; no later step is tried after a failure.
        loaded = true;
        for (const Step& step : steps) {
            const std::vector<uint8_t> packet = MakeXPortRequest(step.request);
            const QByteArray request(reinterpret_cast<const char*>(packet.data()), qsizetype(packet.size()));
            const std::optional<QByteArray> reply = co_await UdpRequest(FTimings.XPortPort, request);
            if (!reply || reply->size() < step.minSize || uint8_t(reply->at(3)) != step.reply) {
                loaded = false;
                break;
            }
            // Each reply needs at least minSize bytes and the expected reply code in its fourth
            // byte. Only what fits is copied over the raw structure, so any part a reply does not
            // reach keeps its earlier contents.
            std::memcpy(step.target, reply->constData(), qMin<std::size_t>(step.size, std::size_t(reply->size())));
        }
    }
    // 2. What the packets say.
    const TXPORTConfiguration config = XCFG.config;
    // Read even when a step failed; IdentifyDevice then derives no family from these fields.
    const TXPORT_FW_INFO fw = XFW.info;
    FInfo.Type = QString::fromStdString(GetDeviceTypeName(config));
    FInfo.MAC = QString::fromStdString(MACToStr(fw.MAC));
    // Both characters zero means the device gave none, and the ID is cleared so that IndexOf and
    // VersionOf match entries for any platform.
    FInfo.XPortID = QString(QChar(fw.x)) + QChar(fw.x_code);
    if (fw.x == 0 && fw.x_code == 0) FInfo.XPortID.clear();
    FInfo.VerCPK = QString::fromStdString(FWInfoExtVersion(XFWE.info));
    FInfo.Desc = QString::fromStdString(ConfigDescription(config));
    emit infoChanged();

    // 3. The web manager's version; any failure leaves it empty.
    try {
        const QString path = QStringLiteral("/manifest.json");
        const QByteArray manifest = co_await HttpRequest(path);
        // A device without a web manager or with an unreadable manifest just leaves VerWebM empty.
        FInfo.VerWebM = QJsonDocument::fromJson(manifest).object().value(QLatin1String("version")).toString();
    } catch (const QraError&) {
    }
    emit infoChanged();

    // 4./5. The device's own software.
    if (!FInfo.Type.startsWith(QLatin1String("ZQ"))) {
        if (FInfo.Type.contains(QLatin1String("TQV"))) {
            // TQV types answer a text request on channel 2's local port, NBQ-400 answers through
            // its CGI, and ZQ types use the ZQ protocol on channel 1's port; other types report no
            // software versions.
            const uint16_t port = config.Channel2.LocalPort;
            const std::optional<QByteArray> reply =
                co_await UdpRequest(port, DeviceInfoRequestText());
            if (reply) {
                if (const std::optional<TDeviceVersions> versions = DeviceInfoVersions(*reply)) {
                    FInfo.VerCGI = versions->VerCGI;
                    FInfo.VerFW = versions->VerFW;
                }
            }
        } else if (FInfo.Type == QLatin1String("NBQ-400")) {
            // Not caught: a device whose CGI does not answer fails the identification.
            const QString path = QStringLiteral("/request.cgi?rq=INFO");
            const QByteArray body = co_await HttpRequest(path);
            const QJsonObject answer = QJsonDocument::fromJson(body).object();
            if (answer.value(QLatin1String("response")).toString() == QLatin1String("INFO"))
                FInfo.VerCGI = DeviceValueText(answer.value(QLatin1String("data")).toObject().value(QLatin1String("ver_cgi")));
        }
    } else {
        const uint16_t port = config.Channel1.LocalPort;
        FZQ.OpenPort(FInfo.IP, QString::number(port));
        // The port is closed on both paths, and a failure still propagates, so the identification
        // fails.
        try {
            co_await FZQ.LoadDeviceInfo();
        } catch (...) {
            FZQ.ClosePort();
            throw;
        }
        FZQ.ClosePort();
        // Four hex digits; for example, platform 0x12 gives "0x0012", the text matched against the
        // package's Platform items.
        FInfo.Platform = QString::asprintf("0x%.4x", FZQ.DevicePlatform());
        FInfo.VerCGI = FZQ.DeviceVersionCGI();
        FInfo.VerFW = FZQ.DeviceVersionFW();
    }
    emit infoChanged();
    co_return loaded;
}

QCoro::Task<> TXPortUpdate::IdentifyDevice()
{
    // Cleared first, so a failed query leaves no earlier selection. Only a query whose three XPort
    // replies all arrived derives a family, and a known family loads its built-in package.
    FDeviceID = didUnknown;
    FSelected = -1;
    const bool loaded = co_await QueryDevice();
    FDeviceInfoLoaded = loaded;
    ShowDialogStatus(QString());
    if (!FDeviceInfoLoaded) co_return;
    const TDeviceFamily family = DeviceFamilyForType(FInfo.Type, FZQ.DevicePlatform() != 0);
    FDeviceID = family.id;
    if (!family.message.isEmpty()) ShowDialogStatus(family.message);
    FInfo.ID = ::DeviceIDStr(FDeviceID);
    emit infoChanged();
    if (FDeviceID != didUnknown) co_await SelectPackage(int(FDeviceID) - 1);
}

QCoro::Task<> TXPortUpdate::SelectPackage(int index)
{
    // An index outside the list selects nothing; value(-1) then gives an empty name, and
    // LoadPackage loads no package.
    FSelected = (index >= 0 && index < PackageNames().size()) ? index : -1;
    FPackageName = PackageNames().value(FSelected);
    const QString name = FSelected < 0 ? QString() : ::DeviceIDStr(TDeviceID(FSelected + 1));
    co_await LoadPackage(name);
}

QCoro::Task<> TXPortUpdate::LoadPackage(QString name)
{
    // Clears the shown versions and the loaded package first, so after an error nothing from the
    // previous package remains.
    FPackageInfo = {};
    emit packageChanged();
    ShowDialogStatus(QStringLiteral("Načítám data pro aktualizaci..."));
    QString error;
    FUpdateFiles.reset();
    if (!name.isEmpty()) {
        try {
            // The user's own copy of a package may be any file.
            QFuture<TPackagePtr> opening = LoadBuiltInPackageOnWorker(name, FPassword);
            TPackagePtr package = co_await AwaitResult(FActivity, opening);
            FUpdateFiles = std::move(package);
        } catch (const QraError& e) {
            error = QString::fromUtf8(e.what());
        }
    }
    // The package state is shown before the error is raised again as a new QraError with the same
    // text.
    ShowPackageInfo(error);
    if (!error.isEmpty()) Fail(error);
}

void TXPortUpdate::ShowPackageInfo(const QString&)
{
    // CGI and WEBM versions are matched by XPortID and FW by Platform. A package with none of the
    // three leaves the status empty; otherwise the status warns about an unknown device or about a
    // family that differs from the selection.
    ShowDialogStatus(QString());
    if (FUpdateFiles) {
        FPackageInfo.VerCGI = FUpdateFiles->VersionOf(QStringLiteral("CGI"), FInfo.XPortID);
        FPackageInfo.VerWebM = FUpdateFiles->VersionOf(QStringLiteral("WEBM"), FInfo.XPortID);
        FPackageInfo.VerFW = FUpdateFiles->VersionOf(QStringLiteral("FW"), FInfo.Platform);
    }
    emit packageChanged();
    if (FPackageInfo.VerCGI.isEmpty() && FPackageInfo.VerWebM.isEmpty() && FPackageInfo.VerFW.isEmpty()) return;
    if (FDeviceID == didUnknown)
        ShowDialogStatus(QStringLiteral("--- Pozor, neznámé zařízení! ---"));
    else if (int(FDeviceID) - 1 == FSelected)
        ShowDialogStatus(QStringLiteral("Zaškrtněte, co chcete aktualizovat..."));
    else
        ShowDialogStatus(QStringLiteral("--- Pozor, nesouhlasí typ zařízení! ---"));
}

void TXPortUpdate::LoadPackageFile(const QString& path)
{
    // If loading fails, the exception leaves FUpdateFiles empty and FSelected at -1.
    FPackageInfo = {};
    FSelected = -1;
    FPackageName = QFileInfo(path).fileName();
    FUpdateFiles.reset();
    auto package = std::make_shared<TFWZIPWithInfo>();
    package->LoadFromFile(path, FPassword);
    FUpdateFiles = std::move(package);
    // The family the package says it is for, as a built-in one of that
    // family would be chosen; any other package is foreign to every device.
    const QString id = FUpdateFiles->GetID().trimmed();
    // When the ID names no family, the file name and selection -1 stay, so MismatchQuestion asks
    // about this package for every device.
    for (int index = 0; index < PackageNames().size(); ++index)
        if (!id.isEmpty() && id.compare(::DeviceIDStr(TDeviceID(index + 1)), Qt::CaseInsensitive) == 0) {
            FSelected = index;
            FPackageName = PackageNames().value(index);
        }
    ShowPackageInfo(QString());
}

QString TXPortUpdate::MismatchQuestion() const
{
    // Empty only when the device is known and the selected package is of its family. The same text
    // is shown to the user and kept as the confirmation.
    const QString& chosen = FPackageName;
    if (FDeviceID == didUnknown)
        return QStringLiteral("Pozor, chystáte se přeprogramovat zařízení neznámého typu a nahrát do něj soubory "
                              "určené pro <%1>!\r\n\r\nOpravdu to chcete provést?")
            .arg(chosen);
    if (int(FDeviceID) - 1 != FSelected)
        return QStringLiteral("Pozor, chystáte se do zařízení <%1> nahrát soubory určené pro <%2>!\r\n\r\nOpravdu to chcete provést?")
            .arg(FInfo.Type, chosen);
    return QString();
}

bool TXPortUpdate::ConfirmUpdate(IUserDialogs& dialogs)
{
    // The question is stored even when empty. If the device or the package changes afterwards, the
    // question changes and RunUpdate refuses to send.
    const QString question = MismatchQuestion();
    if (!question.isEmpty() && !dialogs.WarningQuestionBox(question)) return false;
    FConfirmedQuestion = question;
    return true;
}

QString TXPortUpdate::InterruptedText() const
{
    // For example, an interruption while Restarting with FSent holding CGI gives the restart
    // sentence, CGI listed as sent whole, and the note that the device's return was not checked.
    // The nothing-sent sentence appears only when no FSent entry and no stage note exist.
    const QString& ip = FInfo.IP;
    QString during, standing;
    switch (FStage) {
    case TUpdateStage::Idle:
        during = QStringLiteral("práce se zařízením %1").arg(ip);
        break;
    case TUpdateStage::Identifying:
        during = QStringLiteral("zjišťování informací o zařízení %1").arg(ip);
        break;
    case TUpdateStage::Sending:
        during = QStringLiteral("odesílání obrazu %1 do zařízení %2").arg(FStageImage, ip);
        standing = QStringLiteral("Obraz %1 nebyl odeslán celý, aktualizaci je třeba zopakovat.").arg(FStageImage);
        break;
    case TUpdateStage::Restarting:
        during = QStringLiteral("restartu zařízení %1").arg(ip);
        standing = QStringLiteral("Zařízení se restartuje; zda se po restartu ozve, nebylo ověřeno.");
        break;
    case TUpdateStage::Reconnecting:
        during = QStringLiteral("obnovy spojení se zařízením %1").arg(ip);
        standing = QStringLiteral("Zda se zařízení po restartu ozve, nebylo ověřeno.");
        break;
    case TUpdateStage::SendingFW:
        during = QStringLiteral("aktualizace FW zařízení %1").arg(ip);
        standing = QStringLiteral("Firmware modulu nebyl nahrán celý, aktualizaci FW je třeba zopakovat.");
        break;
    case TUpdateStage::Reidentifying:
        during = QStringLiteral("ověřování zařízení %1 po aktualizaci").arg(ip);
        standing = QStringLiteral("Nové verze nebyly ověřeny.");
        break;
    }
    QStringList sentences{QStringLiteral("Přerušeno během %1.").arg(during)};
    if (!FSent.isEmpty())
        sentences << QStringLiteral("Odesláno celé: %1.").arg(FSent.join(QStringLiteral(", ")));
    else if (standing.isEmpty())
        sentences << QStringLiteral("Do zařízení nebylo nic odesláno.");
    if (!standing.isEmpty()) sentences << standing;
    return sentences.join(QLatin1Char(' '));
}

QCoro::Task<> TXPortUpdate::RunUpdate(bool cgi, bool webm, bool fw)
{
    // A second call while an update runs returns at once. TDone's destructor clears FUploading,
    // stops the timer and drops the transfer whenever the coroutine ends, whether it returns or
    // throws.
    if (FUploading) co_return;
    // Only what the user saw and agreed to: a caller that skipped the
    // question sends nothing.
    if (MismatchQuestion() != FConfirmedQuestion) Fail(QStringLiteral("Aktualizace nebyla potvrzena, nic nebylo odesláno!"));
    FSent.clear();
    FUploading = true;
    SetProgress(0);
    struct TDone {
        TXPortUpdate* self;
        ~TDone()
        {
            self->FUploading = false;
            self->FProgressTimer.stop();
            self->FTransfer.reset();
        }
    } done{this};

    if (cgi) {
        // After CGI the device restarts: 100 steps of RestartStepMs each, then up to
        // ReconnectAttempts queries until all three XPort replies come back. Each query also
        // refreshes FInfo.
        co_await UploadFile(QStringLiteral("CGI"), FInfo.XPortID);
        FStage = TUpdateStage::Restarting;
        ShowDialogStatus(QStringLiteral("Probíhá restart..."));
        SetProgress(0);
        for (int step = 1; step <= 100; ++step) {
            co_await FActivity.Sleep(FTimings.RestartStepMs);
            SetProgress(step);
        }
        FStage = TUpdateStage::Reconnecting;
        ShowDialogStatus(QStringLiteral("Obnova spojení..."));
        bool back = false;
        for (int attempt = 1; attempt <= FTimings.ReconnectAttempts && !back; ++attempt) {
            try {
                const bool answered = co_await QueryDevice();
                back = answered;
            } catch (const QraError&) {
                back = false;  // an answer that fails is no reconnection either
            }
            if (!back) SetProgress(attempt * 20);
        }
        if (!back) Fail(QStringLiteral("Nepodařilo se obnovit spojení!"));
        ShowDialogStatus(QString());
    }
    // WEBM is matched by XPortID as well and is stored on the device under WEB1.
    if (webm) co_await UploadFile(QStringLiteral("WEBM"), QStringLiteral("WEB1"));
    if (fw) {
        FStage = TUpdateStage::SendingFW;
        ShowDialogStatus(QStringLiteral("Probíhá aktualizace FW..."));
        SetProgress(0);
        // Only a ZQ module that reported its platform takes controller
        // firmware; for any other device nothing is sent here.
        if (DeviceIDStr() == QLatin1String("ZQ")) {
            // FW joins FSent only after the upload returns; a device that is not ZQ skips the
            // upload, and the check after re-identification reports it.
            co_await UploadZQFirmware();
            FSent << QStringLiteral("FW");
        }
        ShowDialogStatus(QString());
    }
    // Re-identification runs even when FW was skipped, so the new versions are shown before any
    // error is raised.
    FStage = TUpdateStage::Reidentifying;
    ClearDeviceInfo();
    co_await IdentifyDevice();
    FStage = TUpdateStage::Idle;
    // What was ticked and not sent is no update, whatever else went out.
    if (fw && !FSent.contains(QStringLiteral("FW"))) {
        const QString why = QStringLiteral("pro toto zařízení chybí obraz FW (FW přijímá jen modul ZQ, který ohlásí svou platformu)!");
        if (FSent.isEmpty()) Fail(QStringLiteral("Nic nebylo odesláno: ") + why);
        Fail(QStringLiteral("Odesláno jen %1, ale %2").arg(FSent.join(QStringLiteral(", ")), why));
    }
    ShowDialogStatus(QStringLiteral("Zařízení bylo aktualizováno!"));
}

QCoro::Task<> TXPortUpdate::UploadFile(QString type, QString remoteName)
{
    // Takes the first entry of the type for this XPortID, reads it on a worker and sends it under
    // remoteName. The type joins FSent only after TftpWrite returns, so an interrupted transfer is
    // never listed as sent.
    const int index = FUpdateFiles ? FUpdateFiles->IndexOf(type, FInfo.XPortID) : -1;
    if (index < 0) Fail(QStringLiteral("Chybí soubor %1!").arg(type));
    FStage = TUpdateStage::Sending;
    FStageImage = type;
    ShowDialogStatus(QStringLiteral("Probíhá aktualizace %1...").arg(type));
    SetProgress(0);
    // The transfer gets its own copy of the image: a package closed or
    // reopened meanwhile cannot pull it away.
    QFuture<QByteArray> reading = ReadPackageEntryOnWorker(FUpdateFiles, index);
    QByteArray image = co_await AwaitResult(FActivity, reading);
    // Each transfer gets a fresh progress object shared with TftpWrite; the timer reads it while
    // the transfer fills it.
    FTransfer = std::make_shared<TTransferProgress>();
    FProgressTimer.start();
    TTftpOptions options;
    options.Port = FTimings.TftpPort;
    options.TimeoutMs = FTimings.TftpTimeoutMs;
    options.Retries = FTimings.TftpRetries;
    const QString ip = FInfo.IP;
    const std::shared_ptr<TTransferProgress> progress = FTransfer;
    co_await FCurl.TftpWrite(FActivity, ip, remoteName, image, options, progress, type);
    FSent << type;
    FProgressTimer.stop();
    SetProgress(100);
    ShowDialogStatus(QString());
}

QCoro::Task<> TXPortUpdate::UploadZQFirmware()
{
    // The image is chosen by the platform the device reported and flashed through the ZQ module on
    // channel 1's port, which is closed whether the upload succeeds or fails.
    const int index = FUpdateFiles ? FUpdateFiles->IndexOf(QStringLiteral("FW"), FInfo.Platform) : -1;
    if (index < 0) Fail(QStringLiteral("Aktualizace FW není k dipozici!"));
    QFuture<TIntelHexPtr> reading = ReadIntelHexEntryOnWorker(FUpdateFiles, index);
    co_await reading;
    // result() rethrows the reader's error here, before any port is opened.
    const TIntelHexPtr image = reading.result();
    const uint16_t port = XCFG.config.Channel1.LocalPort;
    FZQ.OpenPort(FInfo.IP, QString::number(port));
    try {
        co_await FZQ.UploadFirmWare(image);
    } catch (...) {
        FZQ.ClosePort();
        throw;
    }
    FZQ.ClosePort();
}
