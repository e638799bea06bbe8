/*
 * Catches std::exception around each event delivery and passes it to ExceptionHandler, or to the
 * log when none is set. The event then counts as unhandled.
 */
#include "app/ui/QraApplication.h"

#include <QDebug>

TQraApplication::TQraApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TQraApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        if (ExceptionHandler) ExceptionHandler(e);
        else qWarning() << "unhandled error:" << e.what();
    }
    return false;
}
