#include "firmware/XPortUpdate.h"

#include "app/Activity.h"
#include "app/QraError.h"
#include "devicesetup/DeviceInfoText.h"
#include "firmware/CurlTransfers.h"
#include "firmware/ZQTransport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstring>

namespace {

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
    connect(&FZQ, &TZQModule::onProgress, this, [this](TZQModule* zq) {
        SetProgress(zq->Progress());
        ShowDialogStatus(zq->ProgressMsg());
    });
    FProgressTimer.setInterval(100);
    connect(&FProgressTimer, &QTimer::timeout, this, [this] {
        if (!FTransfer) return;
        const qint64 total = FTransfer->Total;
        if (total > 0) SetProgress(int(std::lround(double(FTransfer->Done) * 100.0 / double(total))));
    });
}

TXPortUpdate::~TXPortUpdate() = default;

QStringList TXPortUpdate::PackageNames()
{
    return {QStringLiteral("NBQ-100, NBQ-200, PMW-60, PMV-70, starší ZQS, ZQR, ZQG"), QStringLiteral("NBQ-TQV"),
            QStringLiteral("NBQ-400"), QStringLiteral("TQV-500, TQV-mini"), QStringLiteral("ZQS, ZQR, ZQG - model 2018")};
}

void TXPortUpdate::ShowDialogStatus(const QString& text)
{
    FStatus = text;
    emit statusChanged(text);
}

void TXPortUpdate::SetProgress(int percent) { emit progressChanged(qBound(0, percent, 100)); }

void TXPortUpdate::Reset(const QString& ip)
{
    FDeviceID = didUnknown;
    FSelected = -1;
    FUpdateFiles.Close();
    FInfo = {};
    FInfo.IP = ip.trimmed();
    FPackageInfo = {};
    ShowDialogStatus(QString());
    SetProgress(0);
    emit infoChanged();
    emit packageChanged();
}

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

QCoro::Task<> TXPortUpdate::ReadDevice()
{
    ClearDeviceInfo();
    try {
        co_await IdentifyDevice();
    } catch (const QraError&) {
        ShowDialogStatus(QStringLiteral("Načtení údajů selhalo!"));
        throw;
    }
}

QCoro::Task<std::optional<QByteArray>> TXPortUpdate::UdpRequest(quint16 port, QByteArray request)
{
    TZQUdpTransport socket(FActivity, FInfo.IP, port);
    if (!socket.Opened()) co_return std::nullopt;
    socket.Send(request);
    QByteArray reply = co_await socket.Receive(kZQMaxReceive, FTimings.XPortTimeoutMs);
    if (reply.isEmpty()) co_return std::nullopt;
    co_return reply;
}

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
        loaded = true;
        for (const Step& step : steps) {
            const std::vector<uint8_t> packet = MakeXPortRequest(step.request);
            const QByteArray request(reinterpret_cast<const char*>(packet.data()), qsizetype(packet.size()));
            const std::optional<QByteArray> reply = co_await UdpRequest(FTimings.XPortPort, request);
            if (!reply || reply->size() < step.minSize || uint8_t(reply->at(3)) != step.reply) {
                loaded = false;
                break;
            }
            std::memcpy(step.target, reply->constData(), qMin<std::size_t>(step.size, std::size_t(reply->size())));
        }
    }
    // 2. What the packets say.
    const TXPORTConfiguration config = XCFG.config;
    const TXPORT_FW_INFO fw = XFW.info;
    FInfo.Type = QString::fromStdString(GetDeviceTypeName(config));
    FInfo.MAC = QString::fromStdString(MACToStr(fw.MAC));
    FInfo.XPortID = QString(QChar(fw.x)) + QChar(fw.x_code);
    if (fw.x == 0 && fw.x_code == 0) FInfo.XPortID.clear();
    FInfo.VerCPK = QString::fromStdString(FWInfoExtVersion(XFWE.info));
    FInfo.Desc = QString::fromStdString(ConfigDescription(config));
    emit infoChanged();

    // 3. The web manager's version; any failure leaves it empty.
    try {
        const QByteArray manifest =
            co_await HttpGet(QStringLiteral("http://%1:%2/manifest.json").arg(FInfo.IP).arg(FTimings.HttpPort),
                             FTimings.HttpTimeoutMs);
        FInfo.VerWebM = QJsonDocument::fromJson(manifest).object().value(QLatin1String("version")).toString();
    } catch (const QraError&) {
    }
    emit infoChanged();

    // 4./5. The device's own software.
    if (!FInfo.Type.startsWith(QLatin1String("ZQ"))) {
        if (FInfo.Type.contains(QLatin1String("TQV"))) {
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
            const QByteArray body = co_await HttpGet(
                QStringLiteral("http://%1:%2/request.cgi?rq=INFO").arg(FInfo.IP).arg(FTimings.HttpPort), FTimings.HttpTimeoutMs);
            const QJsonObject answer = QJsonDocument::fromJson(body).object();
            if (answer.value(QLatin1String("response")).toString() == QLatin1String("INFO"))
                FInfo.VerCGI = DeviceValueText(answer.value(QLatin1String("data")).toObject().value(QLatin1String("ver_cgi")));
        }
    } else {
        const uint16_t port = config.Channel1.LocalPort;
        FZQ.OpenPort(FInfo.IP, QString::number(port));
        try {
            co_await FZQ.LoadDeviceInfo();
        } catch (...) {
            FZQ.ClosePort();
            throw;
        }
        FZQ.ClosePort();
        FInfo.Platform = QString::asprintf("0x%.4x", FZQ.DevicePlatform());
        FInfo.VerCGI = FZQ.DeviceVersionCGI();
        FInfo.VerFW = FZQ.DeviceVersionFW();
    }
    emit infoChanged();
    co_return loaded;
}

QCoro::Task<> TXPortUpdate::IdentifyDevice()
{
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
    if (FDeviceID != didUnknown) SelectPackage(int(FDeviceID) - 1);
}

void TXPortUpdate::SelectPackage(int index)
{
    FSelected = (index >= 0 && index < PackageNames().size()) ? index : -1;
    LoadPackage(FSelected < 0 ? QString() : ::DeviceIDStr(TDeviceID(FSelected + 1)));
}

void TXPortUpdate::LoadPackage(const QString& name)
{
    FPackageInfo = {};
    emit packageChanged();
    ShowDialogStatus(QStringLiteral("Načítám data pro aktualizaci..."));
    QString error;
    FUpdateFiles.Close();
    if (!name.isEmpty()) {
        try {
            FUpdateFiles.LoadFromResource(name, FPassword);
        } catch (const QraError& e) {
            error = QString::fromUtf8(e.what());
        }
    }
    ShowPackageInfo(error);
    if (!error.isEmpty()) Fail(error);
}

void TXPortUpdate::ShowPackageInfo(const QString&)
{
    ShowDialogStatus(QString());
    if (FUpdateFiles.Opened()) {
        FPackageInfo.VerCGI = FUpdateFiles.VersionOf(QStringLiteral("CGI"), FInfo.XPortID);
        FPackageInfo.VerWebM = FUpdateFiles.VersionOf(QStringLiteral("WEBM"), FInfo.XPortID);
        FPackageInfo.VerFW = FUpdateFiles.VersionOf(QStringLiteral("FW"), FInfo.Platform);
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
    FPackageInfo = {};
    FUpdateFiles.Close();
    FUpdateFiles.LoadFromFile(path, FPassword);
    ShowPackageInfo(QString());
}

QString TXPortUpdate::MismatchQuestion() const
{
    const QString chosen = PackageNames().value(FSelected);
    if (FDeviceID == didUnknown)
        return QStringLiteral("Pozor, chystáte se přeprogramovat zařízení neznámého typu a nahrát do něj soubory "
                              "určené pro <%1>!\r\n\r\nOpravdu to chcete provést?")
            .arg(chosen);
    if (int(FDeviceID) - 1 != FSelected)
        return QStringLiteral("Pozor, chystáte se do zařízení <%1> nahrát soubory určené pro <%2>!\r\n\r\nOpravdu to chcete provést?")
            .arg(FInfo.Type, chosen);
    return QString();
}

QCoro::Task<> TXPortUpdate::RunUpdate(bool cgi, bool webm, bool fw)
{
    if (FUploading) co_return;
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
        co_await UploadFile(QStringLiteral("CGI"), FInfo.XPortID);
        ShowDialogStatus(QStringLiteral("Probíhá restart..."));
        SetProgress(0);
        for (int step = 1; step <= 100; ++step) {
            co_await FActivity.Sleep(FTimings.RestartStepMs);
            SetProgress(step);
        }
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
    if (webm) co_await UploadFile(QStringLiteral("WEBM"), QStringLiteral("WEB1"));
    if (fw) {
        ShowDialogStatus(QStringLiteral("Probíhá aktualizace FW..."));
        SetProgress(0);
        if (DeviceIDStr() == QLatin1String("ZQ")) co_await UploadZQFirmware();
        ShowDialogStatus(QString());
    }
    ClearDeviceInfo();
    co_await IdentifyDevice();
    ShowDialogStatus(QStringLiteral("Zařízení bylo aktualizováno!"));
}

QCoro::Task<> TXPortUpdate::UploadFile(QString type, QString remoteName)
{
    const int index = FUpdateFiles.IndexOf(type, FInfo.XPortID);
    if (index < 0) Fail(QStringLiteral("Chybí soubor %1!").arg(type));
    ShowDialogStatus(QStringLiteral("Probíhá aktualizace %1...").arg(type));
    SetProgress(0);
    // The worker gets its own copy of the image: a package closed or
    // reopened meanwhile cannot pull it away.
    QByteArray image = FUpdateFiles.FWZ().ReadBytes(index);
    FTransfer = std::make_shared<TTransferProgress>();
    FProgressTimer.start();
    TTftpOptions options;
    options.Port = FTimings.TftpPort;
    options.TimeoutMs = FTimings.TftpTimeoutMs;
    co_await TftpWrite(FInfo.IP, remoteName, std::move(image), options, FTransfer);
    FProgressTimer.stop();
    SetProgress(100);
    ShowDialogStatus(QString());
}

QCoro::Task<> TXPortUpdate::UploadZQFirmware()
{
    const int index = FUpdateFiles.IndexOf(QStringLiteral("FW"), FInfo.Platform);
    if (index < 0) Fail(QStringLiteral("Aktualizace FW není k dipozici!"));
    QStringList lines;
    FUpdateFiles.FWZ().Read(index, lines);
    const uint16_t port = XCFG.config.Channel1.LocalPort;
    FZQ.OpenPort(FInfo.IP, QString::number(port));
    try {
        co_await FZQ.UploadFirmWare(lines);
    } catch (...) {
        FZQ.ClosePort();
        throw;
    }
    FZQ.ClosePort();
}
