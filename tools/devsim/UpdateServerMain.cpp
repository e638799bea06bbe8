// qra-updatesim: the program's update server for tests and ./run.
//
//   qra-updatesim [--listen ADDR] [--http-port N] [--https-port N --cert FILE --key FILE]
//                 (a port 0 takes any free one)
//                 [--offer VERSION --installer FILE] [knobs]
//
// Serves "/qra/qra.inf" (made from --offer and the installer: Version, URL,
// SHA256) and the installer as "/qra/<its file name>". Knobs change what the
// description says: --installer-scheme http|https (default https when TLS is
// on), --no-sha256, --wrong-sha256, --redirect-installer (URL goes through a
// redirect), --stall-installer (the installer stalls halfway),
// --missing-installer (URL names a file that gives 404), --installer-prefix P
// (the installer URL goes through one of the paths below). Fixed paths for
// download tests: /redirect/<path> (302 to /<path>), /redirect-http/<path>
// (302 to /<path> on the plain http port), /stall/<path> (half the body, then
// silence), /trickle/<path> (a byte every 0.5 s, for ever), /endless/<path>
// (the body again and again), /huge/<path> (announces 1 TB, then endless),
// /empty (200, no body), /text/cp1250 (Windows-1250 with its charset
// declared), anything else 404.
//
// Prints "READY <http port> <https port>" once listening (0 for one not
// asked for). Run it only on loopback or inside the test
// network's namespaces.
#include "HttpServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <iostream>

namespace {

struct Offer {
    QByteArray version;
    QByteArray installerName;
    QByteArray installer;
    QByteArray scheme;
    bool sha256 = true;
    bool wrongSha256 = false;
    bool redirect = false;
    bool stall = false;
    bool missing = false;
    QByteArray prefix;
    quint16 httpPort = 0;
    quint16 httpsPort = 0;
};

QByteArray HostPort(const HttpRequest& request, quint16 port)
{
    return request.local.toString().toUtf8() + ':' + QByteArray::number(port);
}

HttpReply Serve(const Offer& offer, const HttpRequest& request)
{
    QByteArray path = request.path;
    HttpReply reply;
    if (path.startsWith("/redirect/")) return HttpReply::redirect(path.mid(9));
    if (path.startsWith("/redirect-http/"))
        return HttpReply::redirect("http://" + HostPort(request, offer.httpPort) + path.mid(14));
    const auto inner = [&](qsizetype prefix) {
        return Serve(offer, HttpRequest{request.method, path.mid(prefix), request.local, request.localPort, request.tls});
    };
    if (path.startsWith("/stall/")) {
        reply = inner(6);
        reply.stall = true;
        return reply;
    }
    if (path.startsWith("/trickle/")) {
        reply = inner(8);
        reply.flow = HttpReply::Flow::trickle;
        return reply;
    }
    if (path.startsWith("/endless/") || path.startsWith("/huge/")) {
        const bool huge = path.startsWith("/huge/");
        reply = inner(huge ? 5 : 8);
        reply.flow = HttpReply::Flow::endless;
        if (huge) reply.announcedLength = qint64(1) << 40;
        return reply;
    }
    if (path == "/empty") return reply;
    if (path == "/text/cp1250") {
        reply.contentType = "text/plain; charset=windows-1250";
        reply.body = "[QRA]\r\nWEB=\x8Elu\x9Dou\xE8k\xFD k\xF9\xF2\r\n";
        return reply;
    }
    if (!offer.version.isEmpty() && path == "/qra/qra.inf") {
        const quint16 port = offer.scheme == "https" ? offer.httpsPort : offer.httpPort;
        QByteArray installerPath = offer.missing ? "/qra/missing.deb" : "/qra/" + offer.installerName;
        if (offer.stall) installerPath = "/stall" + installerPath;
        installerPath = offer.prefix + installerPath;
        if (offer.redirect) installerPath = "/redirect" + installerPath;
        reply.body = "[QRA]\r\nVersion=" + offer.version + "\r\nURL=" + offer.scheme + "://" + HostPort(request, port) +
                     installerPath + "\r\nWEB=http://" + HostPort(request, offer.httpPort) + "/\r\n";
        if (offer.sha256) {
            QByteArray digest = QCryptographicHash::hash(offer.installer, QCryptographicHash::Sha256).toHex();
            if (offer.wrongSha256) digest[0] = digest[0] == '0' ? '1' : '0';
            reply.body += "SHA256=" + digest + "\r\n";
        }
        return reply;
    }
    if (!offer.installerName.isEmpty() && path == "/qra/" + offer.installerName) {
        reply.contentType = "application/vnd.debian.binary-package";
        reply.body = offer.installer;
        return reply;
    }
    return HttpReply::notFound();
}

int Fail(const QString& message, int code)
{
    std::fprintf(stderr, "qra-updatesim: %s\n", qPrintable(message));
    return code;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Update server for QRA's tests."));
    parser.addHelpOption();
    const QCommandLineOption listenOpt("listen", "Address to listen on (127.0.0.1).", "addr", "127.0.0.1");
    const QCommandLineOption httpOpt("http-port", "Plain HTTP port (0: any free one).", "n");
    const QCommandLineOption httpsOpt("https-port", "HTTPS port (0: any free one).", "n");
    const QCommandLineOption certOpt("cert", "PEM certificate chain for HTTPS.", "file");
    const QCommandLineOption keyOpt("key", "PEM key for HTTPS.", "file");
    const QCommandLineOption offerOpt("offer", "Version the description offers.", "version");
    const QCommandLineOption installerOpt("installer", "The installer file to serve.", "file");
    const QCommandLineOption schemeOpt("installer-scheme", "http or https.", "scheme");
    const QCommandLineOption noShaOpt("no-sha256", "No SHA256 key in the description.");
    const QCommandLineOption wrongShaOpt("wrong-sha256", "A SHA256 key that does not match.");
    const QCommandLineOption redirectOpt("redirect-installer", "The installer URL goes through a redirect.");
    const QCommandLineOption stallOpt("stall-installer", "The installer stalls halfway.");
    const QCommandLineOption missingOpt("missing-installer", "The installer URL gives 404.");
    const QCommandLineOption prefixOpt("installer-prefix", "A test path the installer URL goes through.", "prefix");
    parser.addOptions({listenOpt, httpOpt, httpsOpt, certOpt, keyOpt, offerOpt, installerOpt, schemeOpt, noShaOpt,
                       wrongShaOpt, redirectOpt, stallOpt, missingOpt, prefixOpt});
    parser.process(app);

    const QHostAddress address(parser.value(listenOpt));
    if (address.isNull()) return Fail("--listen: not an address", 2);
    Offer offer;
    offer.httpPort = static_cast<quint16>(parser.value(httpOpt).toUInt());
    offer.httpsPort = static_cast<quint16>(parser.value(httpsOpt).toUInt());
    offer.version = parser.value(offerOpt).toUtf8();
    offer.scheme = parser.isSet(schemeOpt) ? parser.value(schemeOpt).toUtf8()
                                           : QByteArray(parser.isSet(httpsOpt) ? "https" : "http");
    offer.sha256 = !parser.isSet(noShaOpt);
    offer.wrongSha256 = parser.isSet(wrongShaOpt);
    offer.redirect = parser.isSet(redirectOpt);
    offer.stall = parser.isSet(stallOpt);
    offer.missing = parser.isSet(missingOpt);
    offer.prefix = parser.value(prefixOpt).toUtf8();
    if (parser.isSet(installerOpt)) {
        QFile file(parser.value(installerOpt));
        if (!file.open(QIODevice::ReadOnly)) return Fail("--installer: " + file.errorString(), 2);
        offer.installer = file.readAll();
        offer.installerName = QFileInfo(file.fileName()).fileName().toUtf8();
    }

    const HttpHandler handler = [&offer](const HttpRequest& request) {
        const HttpReply reply = Serve(offer, request);
        std::fprintf(stderr, "qra-updatesim: %s %s%s -> %d\n", request.method.constData(), request.tls ? "(tls) " : "",
                     request.path.constData(), reply.status);
        return reply;
    };
    HttpServer http(handler), https(handler);
    QString error;
    if (parser.isSet(httpOpt)) {
        if (!http.listen(address, offer.httpPort, error)) return Fail(error, 1);
        offer.httpPort = http.port();
    }
    if (parser.isSet(httpsOpt)) {
        if (!https.listenTls(address, offer.httpsPort, parser.value(certOpt), parser.value(keyOpt), error))
            return Fail(error, 1);
        offer.httpsPort = https.port();
    }
    // The ports, for a caller that asked for any free one.
    std::cout << "READY " << offer.httpPort << ' ' << offer.httpsPort << std::endl;
    return QCoreApplication::exec();
}
