/*
 * Turns the program's arguments into a TCommandLine, and leaves help, version and unknown options
 * to QCommandLineParser.
 */
#include "app/ui/CommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>

TCommandLine ParseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Vyhledání a nastavení zařízení v síti."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption checkImages(QStringLiteral("check-images"),
                                         QStringLiteral("Načte všechny obrázky programu a skončí (1: některý nejde načíst)."));
    parser.addOption(checkImages);
    parser.addPositionalArgument(QStringLiteral("soubor"), QStringLiteral("Seznam zařízení (.qra), otevřený místo posledního."),
                                 QStringLiteral("[soubor]"));
    parser.process(arguments);  // --help, --version and unknown options end the program here

    TCommandLine result;
    result.checkImages = parser.isSet(checkImages);
    const QStringList files = parser.positionalArguments();
    // More than one file is a usage error: the message and the help text go to stderr and the
    // program exits with code 2.
    if (files.size() > 1) {
        std::fputs(qPrintable(QStringLiteral("Lze otevřít jen jeden seznam zařízení.\n\n") + parser.helpText()), stderr);
        std::exit(2);
    }
    // The path is resolved against the current directory now, so later changes of the working
    // directory do not affect it.
    if (!files.isEmpty()) result.listFile = QFileInfo(files.first()).absoluteFilePath();
    return result;
}
