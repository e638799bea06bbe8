/*
 * Opens a pseudo-terminal pair in raw mode, makes the master non-blocking, marks both ends
 * close-on-exec, and writes the slave's path plus a newline to pathFile.
 */
#include "RawPty.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>

bool OpenRawPty(const QString& pathFile, RawPty& pty, QString& error)
{
    char name[128] = {};
    termios raw{};
    cfmakeraw(&raw);
    // The raw termios goes to the slave, so it passes bytes unchanged, with no echo or line
    // editing.
    if (openpty(&pty.master, &pty.slave, name, &raw, nullptr) != 0) {
        error = QStringLiteral("cannot open a pseudo-terminal: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    fcntl(pty.master, F_SETFL, fcntl(pty.master, F_GETFL) | O_NONBLOCK);
    fcntl(pty.master, F_SETFD, FD_CLOEXEC);
    fcntl(pty.slave, F_SETFD, FD_CLOEXEC);
    pty.path = QString::fromLocal8Bit(name);
    QFile file(pathFile);
    // When this write fails, pty already holds both descriptors, so the caller must still close
    // them.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(QByteArray(name) + '\n') < 0) {
        error = QStringLiteral("cannot write %1: %2").arg(pathFile, file.errorString());
        return false;
    }
    return true;
}
