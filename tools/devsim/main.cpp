// qra-devsim: a plant of simulated devices that answer as the real modules do.
//
//   qra-devsim --config FILE [--log FILE] [--iface NAME] [--port N] [--restart-ms N] [--http-port N]
//              [--telnet-port N] [--serial FILE] [--serial-window-ms N]
//
// Lines on standard input are commands of the serial console ("power-cycle",
// "burst RATE SECONDS", "unplug").
// Prints READY on stdout once every socket is bound. Exit codes: 0 after
// SIGTERM/SIGINT, 1 when a socket, the log or an address cannot be set up,
// 2 for a bad command line or a bad plant description.
#include "DevSimConfig.h"
#include "InterfaceAddresses.h"
#include "SignalWatcher.h"
#include "SimulatorHost.h"

#include "app/QraError.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace {

constexpr int kExitCannotRun = 1;
constexpr int kExitBadInput = 2;

int Usage(const QCommandLineParser& parser, const QString& message)
{
    std::fprintf(stderr, "qra-devsim: %s\n\n%s", qPrintable(message), qPrintable(parser.helpText()));
    return kExitBadInput;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qra-devsim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QRA_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated devices for QRA: answers the XPort UDP protocol."));
    parser.addHelpOption();
    const QCommandLineOption configOption(QStringLiteral("config"), QStringLiteral("Plant description (JSON)."), QStringLiteral("file"));
    const QCommandLineOption logOption(QStringLiteral("log"), QStringLiteral("Write one JSON line per datagram and event."), QStringLiteral("file"));
    const QCommandLineOption ifaceOption(QStringLiteral("iface"), QStringLiteral("Add the device addresses to this interface."), QStringLiteral("name"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("UDP port of the XPort protocol (30718)."), QStringLiteral("n"), QString::number(XPORT_UDP_PORT));
    const QCommandLineOption restartOption(QStringLiteral("restart-ms"), QStringLiteral("Restart time of the devices, replacing \"restart_ms\" of the file."), QStringLiteral("n"));
    const QCommandLineOption httpPortOption(QStringLiteral("http-port"), QStringLiteral("TCP port of the devices' web page (80; 0: none)."), QStringLiteral("n"), QStringLiteral("80"));
    const QCommandLineOption telnetOption(QStringLiteral("telnet-port"), QStringLiteral("TCP port of the setup console on every device address (9999; 0: none)."), QStringLiteral("n"), QStringLiteral("9999"));
    const QCommandLineOption serialOption(QStringLiteral("serial"), QStringLiteral("Play the serial console on a pseudo-terminal; write its path to this file."), QStringLiteral("file"));
    const QCommandLineOption windowOption(QStringLiteral("serial-window-ms"), QStringLiteral("How long after a power cycle \"x\" brings the setup prompt (3000)."), QStringLiteral("n"), QStringLiteral("3000"));
    const QCommandLineOption zqSerialOption(QStringLiteral("zq-serial"), QStringLiteral("Play the first ZQ module on a pseudo-terminal too; write its path to this file."), QStringLiteral("file"));
    parser.addOptions({configOption, logOption, ifaceOption, portOption, restartOption, httpPortOption, telnetOption, serialOption, windowOption, zqSerialOption});

    if (!parser.parse(QCoreApplication::arguments())) return Usage(parser, parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return Usage(parser, QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));
    if (!parser.isSet(configOption)) return Usage(parser, QStringLiteral("--config FILE is required"));

    DevSimOptions options;
    options.logPath = parser.value(logOption);
    options.interfaceName = parser.value(ifaceOption);
    if (parser.isSet(ifaceOption) && !InterfaceAddresses::IsValidInterfaceName(options.interfaceName))
        return Usage(parser, QStringLiteral("--iface: \"%1\" is not an interface name").arg(options.interfaceName));
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port == 0 || port > 65535) return Usage(parser, QStringLiteral("--port: \"%1\" is not a port 1..65535").arg(parser.value(portOption)));
    options.port = static_cast<quint16>(port);
    const uint httpPort = parser.value(httpPortOption).toUInt(&ok);
    if (!ok || httpPort > 65535) return Usage(parser, QStringLiteral("--http-port: \"%1\" is not a port 0..65535").arg(parser.value(httpPortOption)));
    options.httpPort = static_cast<quint16>(httpPort);
    if (parser.isSet(restartOption)) {
        const int restartMs = parser.value(restartOption).toInt(&ok);
        if (!ok || restartMs < 0 || restartMs > 600000)
            return Usage(parser, QStringLiteral("--restart-ms: \"%1\" is not 0..600000").arg(parser.value(restartOption)));
        options.restartMs = restartMs;
    }

    const uint telnetPort = parser.value(telnetOption).toUInt(&ok);
    if (!ok || telnetPort > 65535) return Usage(parser, QStringLiteral("--telnet-port: \"%1\" is not a port 0..65535").arg(parser.value(telnetOption)));
    options.telnetPort = static_cast<quint16>(telnetPort);
    options.serialPathFile = parser.value(serialOption);
    options.zqSerialPathFile = parser.value(zqSerialOption);
    const int windowMs = parser.value(windowOption).toInt(&ok);
    if (!ok || windowMs < 0 || windowMs > 600000) return Usage(parser, QStringLiteral("--serial-window-ms: \"%1\" is not 0..600000").arg(parser.value(windowOption)));
    options.serialWindowMs = windowMs;

    DevSimConfig config;
    try {
        config = DevSimConfig::Load(parser.value(configOption));
    } catch (const QraError& e) {
        std::fprintf(stderr, "qra-devsim: %s\n", e.what());
        return kExitBadInput;
    }

    SignalWatcher signalWatcher;
    SimulatorHost host(std::move(config), options);
    QObject::connect(&signalWatcher, &SignalWatcher::terminationRequested, &app, [] { QCoreApplication::quit(); });

    QString error;
    if (!host.start(error)) {
        std::fprintf(stderr, "qra-devsim: %s\n", qPrintable(error));
        return kExitCannotRun;
    }
    std::cout << "READY" << std::endl;

    // Commands, one a line; the end of the input ends only the commands.
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pendingCommand;
    QObject::connect(&commands, &QSocketNotifier::activated, &host, [&] {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            commands.setEnabled(false);
            return;
        }
        pendingCommand.append(buffer, n);
        qsizetype end;
        while ((end = pendingCommand.indexOf('\n')) >= 0) {
            host.command(QString::fromUtf8(pendingCommand.left(end)).trimmed());
            pendingCommand.remove(0, end + 1);
        }
    });

    const int code = QCoreApplication::exec();
    host.stop();
    return code;
}
