/*
 * Starts the program: sets its name and version, installs Qt's Czech translations when they are
 * found, shows the main window and runs the event loop until it ends.
 */
#include "app/FormMain.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QRA"));
    QApplication::setApplicationVersion(QStringLiteral(QRA_VERSION));

    // Qt's own dialogs and standard buttons speak Czech.
    QTranslator qtTranslator;
    // When the translation file is not found, load fails and Qt's dialogs keep their built-in
    // language.
    if (qtTranslator.load(QLocale(QLocale::Czech), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    TMainForm mainForm;
    mainForm.show();
    return QApplication::exec();
}
