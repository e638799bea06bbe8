#include "app/FileAccess.h"

#include "app/QraError.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <unistd.h>

QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError)
        throw QraError(QStringLiteral("Nelze načíst soubor \"%1\": %2").arg(path, file.errorString()).toStdString());
    return bytes;
}

namespace {

// A disk that fills up midway makes write() take only part of the bytes and
// report no error; the next write of the rest fails with the system's reason.
bool WriteAll(QSaveFile& file, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) return false;
        done += written;
    }
    return true;
}

}  // namespace

void WriteFileAtomically(const QString& path, const QByteArray& bytes)
{
    // Every step is checked before commit(): Qt 6.4's commit() ignores a failed
    // flush of its write buffer (a full disk with a small file) and renames the
    // truncated temporary file over the old one. fsync catches space that a
    // file system allocates only on write-back.
    QSaveFile file(path);
    QString error;
    if (!file.open(QIODevice::WriteOnly) || !WriteAll(file, bytes) || !file.flush())
        error = file.errorString();
    else if (::fsync(file.handle()) != 0)
        error = qt_error_string(errno);
    else if (!file.commit())
        error = file.errorString();
    else
        return;
    file.cancelWriting();
    throw QraError(QStringLiteral("Nelze uložit soubor \"%1\": %2").arg(path, error).toStdString());
}
