/*
 * Derives the per-user program folder from Qt's writable generic data location.
 */
#include "app/DataFolder.h"

#include <QStandardPaths>

QString DataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString LocalDataFolder()
{
    return DataHome() + QStringLiteral("/QRA4");
}
