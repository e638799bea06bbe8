#include "app/ui/FormMain.h"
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

    // Qt's own dialogs and standard buttons speak Czech.
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Czech), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTranslator);

    TMainForm mainForm;
    app.ExceptionHandler = [&mainForm](const std::exception& e) { mainForm.HandleException(e); };
    mainForm.show();
    return QApplication::exec();
}
