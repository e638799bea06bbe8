/*
 * Runs the ZQ dialog's operations over one TZQModule: reading and showing its information, setting
 * its platform, and updating it. An update comes from an Intel HEX file or a package opened with
 * FPassword; firmware goes through the module, CGI and web manager images go by TFTP. Each
 * operation opens the port itself and closes it before it ends, so calls share no open port. Text
 * and progress go to the activity, and the information panel goes out as HTML through infoChanged.
 * Failures other than a stop are shown as status; a stop is rethrown.
 */
#include "firmware/ZQService.h"

#include "app/Activity.h"
#include "app/QraError.h"
#include "app/Worker.h"
#include "app/UserDialogs.h"
#include "firmware/FirmwareReading.h"
#include "firmware/PackagePassword.h"

#include <QCoroFuture>
#include <QFileInfo>

#include <cmath>

namespace {

[[noreturn]] void Fail(const QString& text) { throw QraError(text.toStdString()); }

const QString kOlderPlatformWarning = QStringLiteral(
    "Upozornění - FirmWare tohoto staršího přístroje lze přeprogramovat pouze u výrobce!\r\n\r\n"
    "Pokud nahrajete nové CGI + Správce webu (to lze), může se stát, že přístroj nebude funkční! "
    "Ověřte kompatibilitu u výrobce!\r\n\r\nChcete pokračovat v aktualizaci?");

const QString kNoInfoReply = QStringLiteral("Modul neposlal platnou odpověď na dotaz na informace!");

// Platforms below this are the older (x51) modules, or modules that report none.
constexpr uint16_t kFirstCurrentPlatform = 0x2000;

// Device-supplied text is escaped before it enters the HTML, so markup in a name or description
// shows as text.
QString Escaped(const QString& text) { return text.toHtmlEscaped(); }

}  // namespace

// Entries in the form ParseZQPlatformItem reads; the line of 41 dashes has neither a blank nor
// "0x", so it fills neither field.
QStringList ZQPlatformItems()
{
    return {QStringLiteral("ZQS-16 (AVR, Platform ID: 0x2240)"), QStringLiteral("ZQS-8  (AVR, Platform ID: 0x2220)"),
            QStringLiteral("ZQS-4  (AVR, Platform ID: 0x2210)"), QStringLiteral("ZQR-16 (AVR, Platform ID: 0x2104)"),
            QStringLiteral("ZQR-8  (AVR, Platform ID: 0x2102)"), QStringLiteral("ZQR-4  (AVR, Platform ID: 0x2101)"),
            QStringLiteral("ZQG-8  (AVR, Platform ID: 0x2322)"), QStringLiteral("ZQG-4  (AVR, Platform ID: 0x2311)"),
            QString(41, QLatin1Char('-')),
            QStringLiteral("ZQS-16 (x51, Platform ID: 0x1240)"), QStringLiteral("ZQR-16 (x51, Platform ID: 0x1104)"),
            QStringLiteral("ZQR-4  (x51, Platform ID: 0x1101)"), QStringLiteral("ZQG-4  (x51, Platform ID: 0x1311)")};
}

TZQPlatformChoice ParseZQPlatformItem(const QString& item)
{
    TZQPlatformChoice choice;
    const QString text = item.trimmed();
    // The name is the text before the first blank: "ZQS-16 (AVR, Platform ID: 0x2240)" gives
    // "ZQS-16" and platform 0x2240.
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank >= 0) choice.Name = text.left(blank);
    const qsizetype hex = text.indexOf(QLatin1String("0x"));
    if (hex >= 0) {
        const QString digits = text.mid(hex + 2, 4);
        // Exactly four hex digits must follow the first "0x"; "0x22)" or a string ending early
        // leaves Platform unset.
        bool ok = digits.size() == 4;
        for (QChar c : digits) ok = ok && QStringLiteral("0123456789abcdefABCDEF").contains(c);
        if (ok) choice.Platform = uint16_t(digits.toUInt(nullptr, 16));
    }
    return choice;
}

QString ZQInitialInfoHtml()
{
    return QStringLiteral(
        "<FONT color=\"clNavy\"><B>Zadejte adresu a port modulu, se kterým chcete komunikovat...</B><BR><B>Pozn.:</B> "
        "Pro sériovou komunikaci přes RS485 ponechte pole adresa prázdné a do pole \"port\" zadejte např.:COM1! "
        "Přes COM port lze aktualizovat pouze FirmWare - ne CGI a správce WEBu!<BR></FONT><BR><HR>");
}

QString ZQInfoHtml(const TZQModule& zq)
{
    QString html = QString::asprintf(
        "<FONT size=\"12\" color=\"clBlue\"><b>%s</b>, %s</FONT><BR>verze FW/CGI/XPORT: <b>%s / %s / %s (%s)</b><BR>"
        "adresa: <B>%u</B>, platforma: <B>0x%.4x</B> (<B>%s</B>), status: <B>0x%.4x</B>, cfg: <B>0x%.4x</B>, "
        "bldr: <B>0x%.4x</B><BR>",
        qUtf8Printable(Escaped(zq.DeviceName())), qUtf8Printable(Escaped(zq.DeviceDesc())),
        qUtf8Printable(Escaped(zq.DeviceVersionFW())), qUtf8Printable(Escaped(zq.DeviceVersionCGI())),
        qUtf8Printable(Escaped(zq.CPKVersion())), qUtf8Printable(Escaped(zq.XPTVersion())), unsigned(zq.DeviceAddress()),
        unsigned(zq.DevicePlatform()), qUtf8Printable(zq.DevicePlatformGen()), unsigned(zq.DeviceStatus()),
        unsigned(zq.DeviceConfig()), unsigned(zq.DeviceBldrResult()));
    const QString errors = zq.DeviceErrors();
    // The errors line appears only when a named status bit is set.
    if (!errors.isEmpty()) html += QStringLiteral("<FONT color=\"clRed\">chyby: <B>%1</B></FONT><BR>").arg(errors);
    return html + QStringLiteral("<HR>");
}

TZQService::TZQService(TActivity& activity, IUserDialogs& dialogs, TZQModule& zq, QObject* parent)
    : QObject(parent),
      FActivity(activity),
      FDialogs(dialogs),
      FZQModule(zq),
      FPassword(QString::fromLatin1(kDefaultPackagePassword)),
      FInfoHtml(ZQInitialInfoHtml())
{
    // ZQModuleProgress: the module's progress, and its text when it has one.
    connect(&FZQModule, &TZQModule::onProgress, this, [this](TZQModule* module) {
        // An empty text keeps the status shown before.
        FActivity.ShowProgress(module->Progress());
        if (!module->ProgressMsg().isEmpty()) FActivity.ShowStatus(module->ProgressMsg());
    });
    // tftpWork: the share of the image sent so far.
    FTransferTimer.setInterval(100);
    connect(&FTransferTimer, &QTimer::timeout, this, [this] {
        // With no transfer, or a total still 0, nothing is shown and nothing is divided by zero;
        // 512 of 2048 bytes shows 25.
        if (!FTransfer) return;
        const qint64 total = FTransfer->Total;
        if (total > 0) FActivity.ShowProgress(int(std::lround(double(FTransfer->Done) * 100.0 / double(total))));
    });
}

TZQService::~TZQService() = default;

void TZQService::SetInfo(const QString& html)
{
    FInfoHtml = html;
    emit infoChanged(html);
}

// The text is read as UTF-8, as QraError was built from toStdString.
void TZQService::ShowFailure(const std::exception& error) { FActivity.ShowStatus(QString::fromUtf8(error.what())); }

QCoro::Task<bool> TZQService::LoadZQInfo(QString host, QString port)
{
    const QString waiting = QStringLiteral("Čekejte, zjišťuji informace o zařízení...");
    FActivity.ShowStatus(waiting);
    SetInfo(waiting);
    // Stays false only when opening or reading threw; a module that gave no valid info reply still
    // counts as loaded.
    bool loaded = false;
    try {
        FZQModule.OpenPort(host, port);
        co_await FZQModule.LoadDeviceInfo();
        if (FZQModule.InfoRead()) {
            SetInfo(ZQInfoHtml(FZQModule));
            FActivity.ShowStatus(QString());
        } else {
            // The module stays usable (a module without firmware may still
            // take an update), but the empty fields must not pass for an
            // answer.
            SetInfo(ZQInfoHtml(FZQModule) + QStringLiteral("<FONT color=\"#FF0000\">%1</FONT>").arg(kNoInfoReply));
            FActivity.ShowStatus(kNoInfoReply);
        }
        loaded = true;
    } catch (const TOperationStopped&) {
        // A stop closes the port before rethrowing, since the close at the end is not reached.
        FZQModule.ClosePort();
        throw;
    } catch (const std::exception& e) {
        ShowFailure(e);
        SetInfo(QStringLiteral("Chyba: <FONT color=\"#FF0000\">%1</FONT>").arg(Escaped(QString::fromUtf8(e.what()))));
    }
    // Closed in every other case too; ZQFirmwareUpdate opens the port again for the upload.
    FZQModule.ClosePort();
    co_return loaded;
}

QCoro::Task<> TZQService::ZQPlatformSetup(QString host, QString port, QString item)
{
    FActivity.ShowProgress(0);
    FActivity.ShowStatus(QStringLiteral("Čekejte, probíhá nastavení zařízení..."));
    SetInfo(QString());
    // The guard's destructor runs on every way out, a stop's exception included, closing the port
    // and resetting the progress.
    struct TEnd {
        TZQService* self;
        ~TEnd()
        {
            self->FZQModule.ClosePort();
            self->FActivity.ShowProgress(0);
        }
    } end{this};
    try {
        const TZQPlatformChoice choice = ParseZQPlatformItem(item);
        // The choice is checked before the port opens, so an item that does not parse never
        // reaches the module.
        if (!choice.Valid()) Fail(QStringLiteral("Naplatné zadání!"));
        FZQModule.OpenPort(host, port);
        co_await FZQModule.PlatformSetup(choice.Platform, choice.Name);
        SetInfo(ZQInfoHtml(FZQModule));
        FActivity.ShowStatus(QString());
    } catch (const TOperationStopped&) {
        throw;
    } catch (const std::exception& e) {
        ShowFailure(e);
    }
}

// Paired with EndZQUpdate, which ZQFirmwareUpdate's guard calls on every way out.
void TZQService::BeginZQUpdate()
{
    FZQFWUpdateActive = true;
    emit updateActiveChanged(true);
    FActivity.ShowProgress(0);
    FActivity.ShowStatus(QStringLiteral("Čekejte, probíhá nahrávání aktualizace..."));
}

void TZQService::EndZQUpdate()
{
    // Stops the TFTP polling and drops the progress object, so nothing reports after the update
    // ends, a failed transfer included.
    FTransferTimer.stop();
    FTransfer.reset();
    FActivity.ShowProgress(0);
    FZQModule.ClosePort();
    FZQFWUpdateActive = false;
    emit updateActiveChanged(false);
}

QCoro::Task<> TZQService::ZQFirmwareUpdate(QString host, QString port, QString fileName)
{
    // LoadZQInfo reads the platform and XPORT version and closes the port; false means its error
    // is already shown.
    const bool loaded = co_await LoadZQInfo(host, port);
    if (!loaded) co_return;
    // A platform below 0x2000, 0 from a silent module included, asks first. Declining returns
    // before BeginZQUpdate, so there is nothing to end.
    if (FZQModule.DevicePlatform() < kFirstCurrentPlatform && !FDialogs.WarningQuestionBox(kOlderPlatformWarning))
        co_return;
    BeginZQUpdate();
    struct TEnd {
        TZQService* self;
        ~TEnd() { self->EndZQUpdate(); }
    } end{this};
    try {
        const QStringList done = co_await UploadFile(fileName, host, port);
        // An empty list, as from a package with no entry for this module, reports that nothing was
        // updated.
        FActivity.ShowStatus(done.isEmpty() ? QStringLiteral("Aktualizace nebyla provedena!")
                                            : QStringLiteral("Aktualizace (%1) dokončena!").arg(done.join(QStringLiteral(", "))));
    } catch (const TOperationStopped&) {
        throw;
    } catch (const std::exception& e) {
        ShowFailure(e);
    }
}

QCoro::Task<QStringList> TZQService::UploadFile(QString fileName, QString host, QString port)
{
    const QString name = fileName.trimmed();
    if (name.isEmpty()) Fail(QStringLiteral("Není zadán soubor pro aktualizaci!"));
    if (!QFileInfo(name).isFile()) Fail(QStringLiteral("Zadaný soubor \"%1\" nebyl nalezen!").arg(name));
    QStringList done;
    // Every file is read and checked whole before the port opens: nothing
    // goes out from a file that did not parse.
    if (QFileInfo(name).suffix().compare(QLatin1String("hex"), Qt::CaseInsensitive) == 0) {
        QFuture<TIntelHexPtr> reading = ReadIntelHexFileOnWorker(name);
        const TIntelHexPtr image = co_await AwaitResult(FActivity, reading);
        FZQModule.OpenPort(host, port);
        co_await FZQModule.UploadFirmWare(image);
        done << QStringLiteral("FirmWare");
        co_return done;
    }

    QFuture<TPackagePtr> opening = LoadPackageFileOnWorker(name, FPassword);
    const TPackagePtr package = co_await AwaitResult(FActivity, opening);
    // Only a package whose ID is "ZQ" is used, and this is checked before the port opens.
    if (package->GetID() != QLatin1String("ZQ"))
        Fail(QStringLiteral("Zadaný soubor neobsahuje platné údaje pro aktualizaci tohoto zařízení!"));
    FZQModule.OpenPort(host, port);
    // The firmware entry is looked up by the platform LoadZQInfo read, written as four lowercase
    // hex digits: 0x2240 gives "0x2240".
    const int fw = package->IndexOf(QStringLiteral("FW"), QString::asprintf("0x%.4x", unsigned(FZQModule.DevicePlatform())));
    if (fw >= 0) {
        QFuture<TIntelHexPtr> reading = ReadIntelHexEntryOnWorker(package, fw);
        const TIntelHexPtr image = co_await AwaitResult(FActivity, reading);
        co_await FZQModule.UploadFirmWare(image);
        done << QStringLiteral("FirmWare");
    }
    // A serial line reaches only the controller: the XPort images go by TFTP.
    if (FZQModule.SerialMode()) co_return done;
    const QString server = host.trimmed();
    // If firmware was sent, this version comes from the read after the module's restart; otherwise
    // it comes from LoadZQInfo.
    const QString xpt = FZQModule.XPTVersion();
    if (xpt.isEmpty()) Fail(QStringLiteral("Nepodařilo se načíst číslo verze modulu XPORT!"));
    // The CGI entry is keyed by the XPORT version and sent under that same name.
    const int cgi = package->IndexOf(QStringLiteral("CGI"), xpt);
    if (cgi >= 0) {
        FActivity.ShowStatus(QStringLiteral("Probíhá nahrávání CGI..."));
        QFuture<QByteArray> reading = ReadPackageEntryOnWorker(package, cgi);
        const QByteArray image = co_await AwaitResult(FActivity, reading);
        const QString what = QStringLiteral("CGI");
        co_await TftpUpload(server, xpt, image, what);
        FActivity.ShowStatus(QStringLiteral("Probíhá restart..."));
        // A fixed wait of 100 steps after the CGI image, with no reply awaited, before the web
        // manager is sent.
        for (int step = 1; step <= 100; ++step) {
            co_await FActivity.Sleep(FTimings.RestartStepMs);
            FActivity.ShowProgress(step);
        }
        done << QStringLiteral("CGI");
    }
    const int webm = package->IndexOf(QStringLiteral("WEBM"), xpt);
    if (webm >= 0) {
        FActivity.ShowStatus(QStringLiteral("Probíhá nahrávání správce WEBu..."));
        QFuture<QByteArray> reading = ReadPackageEntryOnWorker(package, webm);
        const QByteArray image = co_await AwaitResult(FActivity, reading);
        // The web manager always goes under the remote name WEB1.
        const QString remoteName = QStringLiteral("WEB1");
        const QString what = QStringLiteral("WEBM");
        co_await TftpUpload(server, remoteName, image, what);
        done << QStringLiteral("WEBM");
    }
    co_return done;
}

QCoro::Task<> TZQService::TftpUpload(QString host, QString remoteName, QByteArray image, QString what)
{
    FActivity.ShowProgress(0);  // tftpWorkBegin
    // A fresh counter per transfer; the timer reads it every 100 ms.
    FTransfer = std::make_shared<TTransferProgress>();
    FTransferTimer.start();
    TTftpOptions options;
    options.Port = FTimings.TftpPort;
    options.TimeoutMs = FTimings.TftpTimeoutMs;
    options.Retries = FTimings.TftpRetries;
    // The transfer holds its own share, so its counter stays valid even if EndZQUpdate drops
    // FTransfer while the write is waiting.
    const std::shared_ptr<TTransferProgress> progress = FTransfer;
    co_await FCurl.TftpWrite(FActivity, host, remoteName, image, options, progress, what);
    // Reached only when the write succeeds; after a failure EndZQUpdate stops the timer.
    FTransferTimer.stop();
    FActivity.ShowProgress(100);
}

QCoro::Task<QString> TZQService::PackageDescription(QString fileName) const
{
    const QString name = fileName.trimmed();
    // An empty or missing name gives an empty description without opening anything.
    if (name.isEmpty() || !QFileInfo::exists(name)) co_return QString();
    QString text;
    try {
        QFuture<TPackagePtr> opening = LoadPackageFileOnWorker(name, FPassword);
        const TPackagePtr package = co_await AwaitResult(FActivity, opening);
        text = package->GetInfo();
    } catch (const TOperationStopped&) {
        throw;
    } catch (const std::exception& e) {
        // A package that fails to open shows the error as its description.
        text = QString::fromUtf8(e.what());
    }
    co_return text;
}
