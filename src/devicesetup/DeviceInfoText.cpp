/*
 * Builds the device_info request and renders its JSON answer. DeviceInfoLabelText checks the
 * answer and throws QraError for bad JSON, a wrong response name or a device message, which
 * callers such as RequestDeviceInfo turn into DeviceInfoErrorText. Otherwise it assembles HTML
 * from the "data" object, escaping every string that comes from the device. DeviceInfoVersions
 * reads the same answer without throwing.
 */
#include "devicesetup/DeviceInfoText.h"

#include "app/HtmlColors.h"
#include "app/QraError.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

[[noreturn]] void Fail(const QString& text) { throw QraError(text.toStdString()); }

// A device's text inside the label's markup.
QString Shown(const QString& text) { return text.toHtmlEscaped(); }

}  // namespace

QString DeviceValueText(const QJsonValue& v)
{
    // Numbers: 12.0 gives "12" and 2.5 gives "2.5"; strings are returned as they are, and
    // booleans, null or objects give an empty text.
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Whole numbers as integers while a double holds them exactly; a
        // larger one (a device may send anything) keeps its exponent form.
        constexpr double kExactLimit = 9007199254740992.0;  // 2^53
        if (d == std::floor(d) && std::fabs(d) <= kExactLimit) return QString::number(qint64(d));
        return QString::number(d);
    }
    return v.toString();
}

QByteArray DeviceInfoRequestText() { return QByteArrayLiteral(R"({"request":"device_info","sdesc":"QRA"})"); }

QString DeviceInfoLabelText(const QByteArray& answer)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(answer, &error);
    if (error.error != QJsonParseError::NoError) Fail(error.errorString());
    const QJsonObject o = doc.object();
    // A missing or non-string "response" also fails this check.
    if (o.value(QLatin1String("response")).toString() != QLatin1String("device_info")) Fail(QStringLiteral("Neplatná odezva!"));
    const QString message = o.value(QLatin1String("message")).toString();
    // A non-empty "message" is the device's own error text and is thrown as such.
    if (!message.isEmpty()) Fail(message);
    const QJsonObject d = o.value(QLatin1String("data")).toObject();
    const auto text = [&](const char* key) { return Shown(d.value(QLatin1String(key)).toString()); };
    QString html = QStringLiteral("<HR><BR>");
    html += QStringLiteral("CGI: <B>%1</B> verze <B>%2</B>, <B>%3</B>, <B>%4</B>")
                .arg(text("name"), text("ver_cgi"), text("ver_cpk"), text("ver_xpt"));
    html += QStringLiteral("<BR><BR>TQV-500: ");
    const QJsonValue connectedValue = d.value(QLatin1String("tqv_connected"));
    // Only the number 1 counts as connected; true, "1" or a missing member do not.
    const bool connected = connectedValue.isDouble() && connectedValue.toDouble() == 1;
    const QJsonValue version = d.value(QLatin1String("ver_tqv"));
    // The colour names are the program's own markup only; a device's text
    // never reaches the colour translation.
    if (connected)
        html += QStringLiteral("<B>Připojeno</B>, verze <B>%1</B>").arg(Shown(DeviceValueText(version)));
    else
        html += WithHtmlColors(QStringLiteral("<FONT color=\"clRed\"><B>Nepřipojeno!</B> Zkontrolujte komunikační "
                                              "rychlost, propojení a napájení...</FONT>"));
    html += QStringLiteral("<BR>");
    // A version sent as a string reads as 0 here, so it never triggers the warning; the warning
    // also needs the device connected.
    const double v = version.toDouble();
    if (connected && v > 0 && v < kTQVVersionThreshold)
        html += WithHtmlColors(QStringLiteral("<BR><FONT color=\"clRed\">Aktualizujte regulátor <B>TQV-500</B>! Jeho "
                                              "verze FW není kompatibilní s převodníkem <B>NBQ-TQV</B>!</FONT><BR>"));
    return html;
}

QString DeviceInfoErrorText(const QString& message)
{
    // The message is escaped, so markup characters in it are shown literally.
    return QStringLiteral("<B>Chyba:</B> <FONT color=\"#ff0000\">%1</FONT><BR>").arg(Shown(message));
}

std::optional<TDeviceVersions> DeviceInfoVersions(const QByteArray& answer)
{
    // Invalid JSON gives an empty object here, so the function returns nullopt instead of
    // throwing.
    const QJsonObject o = QJsonDocument::fromJson(answer).object();
    if (o.value(QLatin1String("response")).toString() != QLatin1String("device_info")) return std::nullopt;
    const QJsonObject data = o.value(QLatin1String("data")).toObject();
    return TDeviceVersions{DeviceValueText(data.value(QLatin1String("ver_cgi"))),
                           DeviceValueText(data.value(QLatin1String("ver_tqv")))};
}
