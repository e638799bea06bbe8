/*
 * Hands a file path to the desktop's handler for its file type.
 */
#include "update/ui/InstallerHandOver.h"

#include <QDesktopServices>
#include <QUrl>

bool TInstallerHandOver::OpenInstaller(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
