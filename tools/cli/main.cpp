// qra-cli: what the window does with devices, from a script or over SSH.
#include "CliCommands.h"
#include "CliHelp.h"
#include "CliSession.h"

#include "app/Activity.h"
#include "app/SignalWatcher.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <clocale>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace {

// The message, and where the help of the command (or of the program, for
// no command or an unknown one) is.
int UsageError(const QString& message, const QString& command = {})
{
    const QString help = CliCommandHelp(command).isEmpty() ? QStringLiteral("qra-cli --help")
                                                           : QStringLiteral("qra-cli %1 --help").arg(command);
    std::cerr << "qra-cli: " << message.toStdString() << "\n(" << help.toStdString() << ")\n";
    return 2;
}

// Options with a value; the rest are flags or positional arguments.
bool TakeOption(TCliArgs& a, const QString& name, const QString& value)
{
    if (name == QStringLiteral("--iface")) a.iface = value;
    else if (name == QStringLiteral("--range")) a.range = value;
    else if (name == QStringLiteral("--ip")) a.ip = value, a.hasIP = true;
    else if (name == QStringLiteral("--mask")) a.mask = value, a.hasMask = true;
    else if (name == QStringLiteral("--gateway")) a.gateway = value, a.hasGateway = true;
    else if (name == QStringLiteral("--wait")) {
        bool ok = false;
        a.waitMs = value.toInt(&ok);
        if (!ok || a.waitMs < 0) throw TCliUsageError{QStringLiteral("--wait: očekáván počet milisekund")};
    } else if (name == QStringLiteral("--package")) {
        a.package = value;
    } else if (name == QStringLiteral("--from-list")) {
        a.fromList = value;
    } else if (name == QStringLiteral("--jobs")) {
        bool ok = false;
        a.jobs = value.toInt(&ok);
        if (!ok || a.jobs < 1 || a.jobs > 64) throw TCliUsageError{QStringLiteral("--jobs: očekáváno číslo 1 až 64")};
    } else
        return false;
    return true;
}

// What an interrupted command left, when the command itself did not say more.
QString InterruptedCommandText(const QString& command)
{
    static const QStringList changing{QStringLiteral("set"), QStringLiteral("assign-ip"), QStringLiteral("netcfg"),
                                      QStringLiteral("describe"), QStringLiteral("update")};
    if (changing.contains(command))
        return QStringLiteral("Přerušeno: příkaz %1 nebyl dokončen; zda zařízení změnu přijalo, nebylo ověřeno.").arg(command);
    return QStringLiteral("Přerušeno: příkaz %1 nebyl dokončen.").arg(command);
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The system's own error texts (strerror) in the user's language.
    std::setlocale(LC_ALL, "");
    // Qt's error texts (sockets, files) too, where Qt has the language.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTranslator);
    const QStringList args = app.arguments().mid(1);
    TCliArgs a;
    bool help = false;
    try {
        for (qsizetype i = 0; i < args.size(); ++i) {
            const QString& arg = args[i];
            if (arg == QStringLiteral("--help") || arg == QStringLiteral("-h")) help = true;
            else if (arg == QStringLiteral("--version")) {
                std::cout << "qra-cli " << QRA_VERSION << '\n';
                return 0;
            } else if (arg == QStringLiteral("--json")) a.json = true;
            else if (arg == QStringLiteral("--full")) a.full = true;
            else if (arg == QStringLiteral("--force")) a.force = true;
            else if (arg == QStringLiteral("--no-wait")) a.noWait = true;
            else if (arg == QStringLiteral("--cgi")) a.cgi = true;
            else if (arg == QStringLiteral("--webm")) a.webm = true;
            else if (arg == QStringLiteral("--fw")) a.fw = true;
            else if (arg.startsWith(QStringLiteral("--")) && arg.size() > 2) {
                if (i + 1 >= args.size() || !TakeOption(a, arg, args[i + 1]))
                    return UsageError(QStringLiteral("Neznámá volba nebo chybí její hodnota: ") + arg);
                ++i;
            } else if (a.command.isEmpty()) a.command = arg;
            else a.positional << arg;
        }
    } catch (const TCliUsageError& e) {
        return UsageError(e.message, a.command);
    }
    if (a.command.isEmpty() && !help) {
        // Nothing asked: a usage error, with the overview where errors go.
        std::cerr << CliOverview().toStdString();
        return 2;
    }
    if (help) {
        const QString text = a.command.isEmpty() ? CliOverview() : CliCommandHelp(a.command);
        if (text.isEmpty()) return UsageError(QStringLiteral("Neznámý příkaz: ") + a.command);
        std::cout << text.toStdString();
        return 0;
    }

    TCliSession session(a.force);
    TActivity& activity = session.Context.Activity();
    // Progress for a person watching; a script reading a pipe gets none.
    if (isatty(STDERR_FILENO)) {
        QObject::connect(&activity, &TActivity::statusChanged, [](const QString& text) {
            if (!text.isEmpty()) std::cerr << text.toStdString() << '\n';
        });
    }
    int status = 1;
    QObject::connect(&activity, &TActivity::failed, [&status](const QString& message) {
        std::cerr << "qra-cli: " << message.toStdString() << '\n';
        status = 1;
    });
    QObject::connect(&activity, &TActivity::idle, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    // Ctrl-C or SIGTERM: the running operation stops at its next wait and
    // says where it left the device; a second signal ends the program at once.
    int stoppedBy = 0;
    TSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &TSignalWatcher::terminationRequested, [&](int signalNumber) {
        if (stoppedBy != 0) return;
        stoppedBy = signalNumber;
        TSignalWatcher::RestoreDefaults();
        std::cerr << "qra-cli: Přerušuji...\n";
        activity.Stop();
    });
    activity.Run([&]() -> QCoro::Task<> {
        try {
            status = co_await RunCliCommand(a, session);
        } catch (const TCliUsageError& e) {
            status = UsageError(e.message, a.command);
        }
    });
    app.exec();
    if (stoppedBy != 0) {
        if (!session.InterruptionReported) std::cerr << "qra-cli: " << InterruptedCommandText(a.command).toStdString() << '\n';
        return 128 + stoppedBy;
    }
    return status;
}
