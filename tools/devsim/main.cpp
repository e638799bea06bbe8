// qra-devsim: a plant of simulated devices that answer as the real modules do.
//
//   qra-devsim --config FILE [--log FILE] [--iface NAME] [--port N] [--restart-ms N] [--http-port N]
//              [--telnet-port N] [--serial FILE] [--serial-window-ms N] [--zq-serial FILE]
//              [--zqs16-serial FILE [--zqs16-version N] [--zqs16-mode zqr|tqv] [--zqs16-address N]
//               [--zqs16-period-ms N] [--zqs16-inputs MASK] [--zqs16-fault NAME]...]
//
// Lines on standard input are commands of the serial console ("power-cycle",
// "burst RATE SECONDS", "unplug") and of the ZQS-16 transmitter ("zqs16 fault
// NAME on|off", "zqs16 inputs MASK").
// Prints READY on stdout once every socket is bound. Exit codes: 0 after
// SIGTERM/SIGINT, 1 when a socket, the log or an address cannot be set up,
// 2 for a bad command line or a bad plant description.
#include "DevSimConfig.h"
#include "InterfaceAddresses.h"
#include "SimulatorHost.h"

#include "app/QraError.h"
#include "app/SignalWatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace {

constexpr int kExitCannotRun = 1;
constexpr int kExitBadInput = 2;

// Prints the message and the full help to stderr and returns 2, so callers can write return
// Usage(...).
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
    // This default comes from XPORT_UDP_PORT; the other defaults are text, parsed below exactly
    // like user input.
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("UDP port of the XPort protocol (30718)."), QStringLiteral("n"), QString::number(XPORT_UDP_PORT));
    const QCommandLineOption restartOption(QStringLiteral("restart-ms"), QStringLiteral("Restart time of the devices, replacing \"restart_ms\" of the file."), QStringLiteral("n"));
    const QCommandLineOption httpPortOption(QStringLiteral("http-port"), QStringLiteral("TCP port of the devices' web page (80; 0: none)."), QStringLiteral("n"), QStringLiteral("80"));
    const QCommandLineOption telnetOption(QStringLiteral("telnet-port"), QStringLiteral("TCP port of the setup console on every device address (9999; 0: none)."), QStringLiteral("n"), QStringLiteral("9999"));
    const QCommandLineOption serialOption(QStringLiteral("serial"), QStringLiteral("Play the serial console on a pseudo-terminal; write its path to this file."), QStringLiteral("file"));
    const QCommandLineOption windowOption(QStringLiteral("serial-window-ms"), QStringLiteral("How long after a power cycle \"x\" brings the setup prompt (3000)."), QStringLiteral("n"), QStringLiteral("3000"));
    const QCommandLineOption zqSerialOption(QStringLiteral("zq-serial"), QStringLiteral("Play the first ZQ module on a pseudo-terminal too; write its path to this file."), QStringLiteral("file"));
    const QCommandLineOption zqs16Option(QStringLiteral("zqs16-serial"), QStringLiteral("Play a ZQS-16 transmitter on a pseudo-terminal; write its path to this file."), QStringLiteral("file"));
    const QCommandLineOption zqs16VersionOption(QStringLiteral("zqs16-version"), QStringLiteral("Protocol version of its frames (2; 1: older firmware, not configurable)."), QStringLiteral("n"), QStringLiteral("2"));
    const QCommandLineOption zqs16ModeOption(QStringLiteral("zqs16-mode"), QStringLiteral("zqr (ZQ status frames) or tqv (A4 frames of type 0x008B)."), QStringLiteral("mode"), QStringLiteral("zqr"));
    const QCommandLineOption zqs16AddressOption(QStringLiteral("zqs16-address"), QStringLiteral("Its address 0..255 (1)."), QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption zqs16PeriodOption(QStringLiteral("zqs16-period-ms"), QStringLiteral("One status frame every N ms (300)."), QStringLiteral("n"), QStringLiteral("300"));
    const QCommandLineOption zqs16InputsOption(QStringLiteral("zqs16-inputs"), QStringLiteral("Input state bits, bit i = input i + 1 (0x8001)."), QStringLiteral("mask"), QStringLiteral("0x8001"));
    // Has no default and may be repeated; values() returns every occurrence.
    const QCommandLineOption zqs16FaultOption(QStringLiteral("zqs16-fault"), QStringLiteral("A fault knob: bad-checksum, split, silent, no-confirm, oversized-a4 (repeatable)."), QStringLiteral("name"));
    parser.addOptions({configOption, logOption, ifaceOption, portOption, restartOption, httpPortOption, telnetOption, serialOption, windowOption, zqSerialOption,
                       zqs16Option, zqs16VersionOption, zqs16ModeOption, zqs16AddressOption, zqs16PeriodOption, zqs16InputsOption, zqs16FaultOption});

    // parse() reports errors instead of exiting, so a bad option ends with code 2 and the help
    // text.
    if (!parser.parse(QCoreApplication::arguments())) return Usage(parser, parser.errorText());
    // Help goes to stdout with code 0, not through Usage.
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
    // Checked only when given; without --iface the name stays empty.
    if (parser.isSet(ifaceOption) && !InterfaceAddresses::IsValidInterfaceName(options.interfaceName))
        return Usage(parser, QStringLiteral("--iface: \"%1\" is not an interface name").arg(options.interfaceName));
    bool ok = false;
    // toUInt without a base takes only decimal, so "0x7000" is rejected. Port 0 is refused here,
    // while the TCP ports below accept 0 to mean none.
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port == 0 || port > 65535) return Usage(parser, QStringLiteral("--port: \"%1\" is not a port 1..65535").arg(parser.value(portOption)));
    options.port = static_cast<quint16>(port);
    const uint httpPort = parser.value(httpPortOption).toUInt(&ok);
    if (!ok || httpPort > 65535) return Usage(parser, QStringLiteral("--http-port: \"%1\" is not a port 0..65535").arg(parser.value(httpPortOption)));
    options.httpPort = static_cast<quint16>(httpPort);
    // Without the option, restartMs keeps its default and the file's "restart_ms" applies.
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
    // Zero is allowed and gives a setup window of no length.
    const int windowMs = parser.value(windowOption).toInt(&ok);
    if (!ok || windowMs < 0 || windowMs > 600000) return Usage(parser, QStringLiteral("--serial-window-ms: \"%1\" is not 0..600000").arg(parser.value(windowOption)));
    options.serialWindowMs = windowMs;

    Zqs16Options& zqs16 = options.zqs16;
    zqs16.pathFile = parser.value(zqs16Option);
    // Any version below 2, 0 included, makes the transmitter ignore every frame it receives.
    zqs16.version = parser.value(zqs16VersionOption).toInt(&ok);
    if (!ok || zqs16.version < 0 || zqs16.version > 255) return Usage(parser, QStringLiteral("--zqs16-version: \"%1\" is not 0..255").arg(parser.value(zqs16VersionOption)));
    const QString mode = parser.value(zqs16ModeOption);
    if (mode != QStringLiteral("zqr") && mode != QStringLiteral("tqv")) return Usage(parser, QStringLiteral("--zqs16-mode: \"%1\" is not zqr or tqv").arg(mode));
    // Maps the mode to the protocol number that zqs16 frames carry: "zqr" gives 0 (ZQ frames),
    // "tqv" gives 1 (A4 frames).
    zqs16.protocol = mode == QStringLiteral("tqv") ? 1 : 0;
    zqs16.address = parser.value(zqs16AddressOption).toInt(&ok);
    if (!ok || zqs16.address < 0 || zqs16.address > 255) return Usage(parser, QStringLiteral("--zqs16-address: \"%1\" is not 0..255").arg(parser.value(zqs16AddressOption)));
    zqs16.periodMs = parser.value(zqs16PeriodOption).toInt(&ok);
    if (!ok || zqs16.periodMs < 10 || zqs16.periodMs > 60000) return Usage(parser, QStringLiteral("--zqs16-period-ms: \"%1\" is not 10..60000").arg(parser.value(zqs16PeriodOption)));
    // Base 0, the same parsing the "zqs16 inputs" command uses, so "0x8001" and "32769" are equal.
    const uint inputs = parser.value(zqs16InputsOption).toUInt(&ok, 0);
    if (!ok || inputs > 0xFFFF) return Usage(parser, QStringLiteral("--zqs16-inputs: \"%1\" is not a 16-bit mask").arg(parser.value(zqs16InputsOption)));
    zqs16.inputs = uint16_t(inputs);
    // A repeated name collapses in the QSet.
    for (const QString& fault : parser.values(zqs16FaultOption)) {
        if (!Zqs16Transmitter::FaultNames().contains(fault)) return Usage(parser, QStringLiteral("--zqs16-fault: \"%1\" is not one of %2").arg(fault, Zqs16Transmitter::FaultNames().join(", ")));
        zqs16.faults.insert(fault);
    }

    DevSimConfig config;
    // A plant description that Load rejects with a QraError exits with code 2; no other exception
    // type is caught here.
    try {
        config = DevSimConfig::Load(parser.value(configOption));
    } catch (const QraError& e) {
        std::fprintf(stderr, "qra-devsim: %s\n", e.what());
        return kExitBadInput;
    }

    TSignalWatcher signalWatcher;
    SimulatorHost host(std::move(config), options);
    // quit makes exec return, so host.stop() below still runs, and the exit code is the 0 that
    // exec returns.
    QObject::connect(&signalWatcher, &TSignalWatcher::terminationRequested, &app, [] { QCoreApplication::quit(); });

    QString error;
    // Binding or address setup failing exits with code 1, before READY is printed.
    if (!host.start(error)) {
        std::fprintf(stderr, "qra-devsim: %s\n", qPrintable(error));
        return kExitCannotRun;
    }
    // endl flushes, so a process reading the pipe sees READY as soon as the sockets are bound.
    std::cout << "READY" << std::endl;

    // Commands, one a line; the end of the input ends only the commands.
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    // Holds a partial line across reads until its newline arrives; a last line without a newline
    // is never run.
    QByteArray pendingCommand;
    // host is the context object, so the connection dies with host. The lambda captures locals by
    // reference, and they live until main returns.
    QObject::connect(&commands, &QSocketNotifier::activated, &host, [&] {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // At end of input stdin stays readable; without disabling the notifier it would fire
            // again and again.
            commands.setEnabled(false);
            return;
        }
        pendingCommand.append(buffer, n);
        qsizetype end;
        while ((end = pendingCommand.indexOf('\n')) >= 0) {
            // trimmed() also strips a trailing carriage return.
            host.command(QString::fromUtf8(pendingCommand.left(end)).trimmed());
            pendingCommand.remove(0, end + 1);
        }
    });

    const int code = QCoreApplication::exec();
    // Runs after the event loop has ended and before host is destroyed.
    host.stop();
    return code;
}
