#include "devicesetup/DeviceInfoRequest.h"

#include "app/Activity.h"
#include "app/HtmlColors.h"
#include "app/QraError.h"
#include "firmware/ZQTransport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

[[noreturn]] void Fail(const QString& text) { throw QraError(text.toStdString()); }

QString NumberText(const QJsonValue& v)
{
    if (v.isDouble()) {
        const double d = v.toDouble();
        return d == std::floor(d) ? QString::number(qint64(d)) : QString::number(d);
    }
    return v.toString();
}

}  // namespace

QByteArray DeviceInfoRequestText() { return QByteArrayLiteral(R"({"request":"device_info","sdesc":"QRA"})"); }

QString DeviceInfoLabelText(const QByteArray& answer)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(answer, &error);
    if (error.error != QJsonParseError::NoError) Fail(error.errorString());
    const QJsonObject o = doc.object();
    if (o.value(QLatin1String("response")).toString() != QLatin1String("device_info")) Fail(QStringLiteral("Neplatná odezva!"));
    const QString message = o.value(QLatin1String("message")).toString();
    if (!message.isEmpty()) Fail(message);
    const QJsonObject d = o.value(QLatin1String("data")).toObject();
    const auto text = [&](const char* key) { return d.value(QLatin1String(key)).toString(); };
    QString html = QStringLiteral("<HR><BR>");
    html += QStringLiteral("CGI: <B>%1</B> verze <B>%2</B>, <B>%3</B>, <B>%4</B>")
                .arg(text("name"), text("ver_cgi"), text("ver_cpk"), text("ver_xpt"));
    html += QStringLiteral("<BR><BR>TQV-500: ");
    const QJsonValue connectedValue = d.value(QLatin1String("tqv_connected"));
    const bool connected = connectedValue.isDouble() && connectedValue.toDouble() == 1;
    const QJsonValue version = d.value(QLatin1String("ver_tqv"));
    if (connected)
        html += QStringLiteral("<B>Připojeno</B>, verze <B>%1</B>").arg(NumberText(version));
    else
        html += QStringLiteral("<FONT color=\"clRed\"><B>Nepřipojeno!</B> Zkontrolujte komunikační rychlost, propojení "
                               "a napájení...</FONT>");
    html += QStringLiteral("<BR>");
    const double v = version.toDouble();
    if (connected && v > 0 && v < kTQVVersionThreshold)
        html += QStringLiteral("<BR><FONT color=\"clRed\">Aktualizujte regulátor <B>TQV-500</B>! Jeho verze FW není "
                               "kompatibilní s převodníkem <B>NBQ-TQV</B>!</FONT><BR>");
    return WithHtmlColors(html);
}

QString DeviceInfoErrorText(const QString& message)
{
    return QStringLiteral("<B>Chyba:</B> <FONT color=\"#ff0000\">%1</FONT><BR>").arg(message);
}

QCoro::Task<QString> RequestDeviceInfo(TActivity& activity, QString ip, QString portText, int timeoutMs)
{
    try {
        bool ok = false;
        const uint port = portText.trimmed().toUInt(&ok);
        if (!ok || port > 65535) Fail(QStringLiteral("Chybný port (%1)!").arg(portText));
        TZQUdpTransport socket(activity, ip.trimmed(), uint16_t(port));
        socket.Send(DeviceInfoRequestText());
        const QByteArray answer = co_await socket.Receive(kZQMaxReceive, timeoutMs);
        if (answer.isEmpty()) Fail(QStringLiteral("Bez odezvy!"));
        co_return DeviceInfoLabelText(answer);
    } catch (const QraError& e) {
        co_return DeviceInfoErrorText(QString::fromUtf8(e.what()));
    }
}
