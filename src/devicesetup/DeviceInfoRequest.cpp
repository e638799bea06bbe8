/*
 * Sends the device_info datagram over TZQUdpTransport and awaits one reply, turning the answer or
 * any QraError into label markup.
 */
#include "devicesetup/DeviceInfoRequest.h"

#include "app/Activity.h"
#include "app/QraError.h"
#include "firmware/ZQTransport.h"

namespace {

[[noreturn]] void Fail(const QString& text) { throw QraError(text.toStdString()); }

}  // namespace

QCoro::Task<QString> RequestDeviceInfo(TActivity& activity, QString ip, QString portText, int timeoutMs)
{
    try {
        bool ok = false;
        // The text is trimmed before parsing: " 80 " gives 80, while "-1", "70000" or an empty
        // field fail.
        const uint port = portText.trimmed().toUInt(&ok);
        if (!ok || port > 65535) Fail(QStringLiteral("Chybný port (%1)!").arg(portText));
        TZQUdpTransport socket(activity, ip.trimmed(), uint16_t(port));
        socket.Send(DeviceInfoRequestText());
        const QByteArray answer = co_await socket.Receive(kZQMaxReceive, timeoutMs);
        // An empty answer is reported as no response.
        if (answer.isEmpty()) Fail(QStringLiteral("Bez odezvy!"));
        co_return DeviceInfoLabelText(answer);
    } catch (const QraError& e) {
        co_return DeviceInfoErrorText(QString::fromUtf8(e.what()));
    }
}
