/*
 * Registers the resources and names the application. With the image check requested, it runs only
 * that and exits with 1 on any failure. Otherwise it installs Qt's Czech translation when one is
 * found, shows the main window and runs the event loop.
 */
#include "app/ui/CommandLine.h"
#include "app/ui/FormMain.h"
#include "app/ui/ImageCheck.h"
#include "app/ui/QraApplication.h"
#include "app/ui/QraResources.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

int main(int argc, char* argv[])
{
    TQraApplication app(argc, argv);
    InitQraResources();
    QApplication::setApplicationName(QStringLiteral("QRA"));
    QApplication::setApplicationVersion(QStringLiteral(QRA_VERSION));
    const TCommandLine commandLine = ParseCommandLine(QApplication::arguments());
    if (commandLine.checkImages) {
        QTextStream out(stdout);
        return CheckShippedImages(out) == 0 ? 0 : 1;
    }

    // Qt's own dialogs and standard buttons speak Czech.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Czech), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    TMainForm::TOptions options;
    options.listFile = commandLine.listFile;
    TMainForm mainForm(options);
    // The lambda holds a reference, valid because mainForm lives until exec returns.
    app.ExceptionHandler = [&mainForm](const std::exception& e) { mainForm.HandleException(e); };
    mainForm.show();
    return QApplication::exec();
}
