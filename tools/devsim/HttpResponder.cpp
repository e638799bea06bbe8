/*
 * Serves each simulated device's own web page over HTTP. start opens one HttpServer per device
 * whose "web" object is empty, bound to that device's address on the shared port, and deviceMoved
 * rebuilds it when the address changes. m_servers keys each server by its device, so replacing or
 * erasing an entry closes the old listener. Each server's handler logs the request, answers 503
 * while the device restarts and 404 for any path but / and /index.html. Otherwise it returns a
 * page built from the device's record type, MAC text and current address.
 */
#include "HttpResponder.h"

#include "DatagramLog.h"
#include "HttpServer.h"
#include "SimDevice.h"
#include "SimPlant.h"

#include "xport/XPortDef.h"

#include <cstring>

namespace {

QByteArray PageOf(const SimDevice& device)
{
    const TXPORTConfiguration record = device.record();
    // The buffer is one byte longer than the type field and zero-filled, so a type that uses every
    // byte of the field still ends in a NUL before it is read as UTF-8 and HTML-escaped.
    char typeBytes[sizeof(record.Channel1.device_type) + 1] = {};
    std::memcpy(typeBytes, &record.Channel1.device_type, sizeof(record.Channel1.device_type));
    const QByteArray type = QString::fromUtf8(typeBytes).toHtmlEscaped().toUtf8();
    const QByteArray mac = device.macText().toUtf8();
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + type + " " + mac +
           "</title></head><body style=\"font-family:sans-serif\"><h1>" + type + "</h1><p>MAC " + mac +
           "</p><p>IP " + device.address().toString().toUtf8() + "</p></body></html>";
}

}  // namespace

HttpResponder::HttpResponder(SimPlant& plant, DatagramLog& log, quint16 port, QObject* parent)
    : QObject(parent), m_plant(plant), m_log(log), m_port(port)
{
}

HttpResponder::~HttpResponder() = default;

// Stops at the first device whose address and port cannot be bound; servers already opened for
// earlier devices stay in m_servers.
bool HttpResponder::start(QString& error)
{
    // Devices with a "web" object have the XPort's web server on the port.
    for (SimDevice* device : m_plant.devices())
        if (device->web().isEmpty() && !listen(*device, error)) return false;
    return true;
}

bool HttpResponder::listen(SimDevice& device, QString& error)
{
    auto server = std::make_unique<HttpServer>([this, &device](const HttpRequest& request) {
        m_log.event(device.macText(), QStringLiteral("http ") + QString::fromUtf8(request.method + ' ' + request.path));
        if (device.isRestarting()) {
            HttpReply busy;
            busy.status = 503;
            busy.reason = "Service Unavailable";
            return busy;
        }
        if (request.path != "/" && request.path != "/index.html") return HttpReply::notFound();
        HttpReply reply;
        reply.contentType = "text/html; charset=utf-8";
        reply.body = PageOf(device);
        return reply;
    });
    if (!server->listen(device.address(), m_port, error)) return false;
    m_servers[&device] = std::move(server);
    return true;
}

void HttpResponder::deviceMoved(SimDevice& device, const QHostAddress&)
{
    // Erasing first destroys the server on the old address before listen binds the new one; a
    // failure here is only logged, and the device is then left without a page.
    m_servers.erase(&device);
    QString error;
    if (device.web().isEmpty() && !listen(device, error)) m_log.event(device.macText(), QStringLiteral("error: ") + error);
}
