#include "app/FileAccess.h"

#include "app/QraError.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <unistd.h>

namespace {

[[noreturn]] void FailToRead(const QString& path, const QString& reason)
{
    throw QraError(QStringLiteral("Nelze načíst soubor \"%1\": %2").arg(path, reason).toStdString());
}

[[noreturn]] void FailTooLarge(const QString& path, qint64 size, qint64 maxSize)
{
    throw QraError(QStringLiteral("Soubor \"%1\" je příliš velký (%2 B, nejvýše %3 B)!")
                       .arg(path)
                       .arg(size)
                       .arg(maxSize)
                       .toStdString());
}

}  // namespace

void CheckFileToRead(const QString& path, qint64 maxSize)
{
    // Asked of the path before it is opened: opening a pipe waits for a
    // writer, and a device has no size to check. A path that does not exist
    // is left to the opening, which names the system's reason.
    const QFileInfo info(path);
    if (!info.exists()) return;
    if (!info.isFile()) FailToRead(path, QStringLiteral("nejde o běžný soubor."));
    if (info.size() > maxSize) FailTooLarge(path, info.size(), maxSize);
}

void OpenFileToRead(QFile& file, qint64 maxSize)
{
    const QString path = file.fileName();
    CheckFileToRead(path, maxSize);
    if (!file.open(QIODevice::ReadOnly)) FailToRead(path, file.errorString());
}

QByteArray ReadWholeFile(const QString& path, qint64 maxSize)
{
    QFile file(path);
    OpenFileToRead(file, maxSize);
    const QByteArray bytes = file.read(maxSize + 1);
    if (file.error() != QFileDevice::NoError) FailToRead(path, file.errorString());
    if (bytes.size() > maxSize) FailTooLarge(path, bytes.size(), maxSize);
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
