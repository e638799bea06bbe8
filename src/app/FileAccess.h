// The one way the program reads and writes its files (device list, settings,
// firmware, downloads). Writing goes through a temporary file in the same
// folder that is renamed into place, so a failed or interrupted write keeps
// the previous file.
//
// Every file the program reads is small. A path that names no regular file
// (a device such as /dev/zero, a pipe, a folder) or a file above the caller's
// limit is refused before a byte is read, so neither can hang the reader or
// take the memory of the machine.
#pragma once

#include <QByteArray>
#include <QString>

class QFile;

// The program's own data files: settings, device lists, package descriptions.
inline constexpr qint64 kMaxDataFileSize = 16 * 1024 * 1024;

// Throws QraError "Nelze načíst soubor "<path>": <reason>" when the path
// names no regular file, or "Soubor "<path>" je příliš velký (<n> B, nejvýše
// <max> B)!" when it is larger than maxSize. A path that does not exist
// passes: opening it names the system's reason.
void CheckFileToRead(const QString& path, qint64 maxSize);

// The whole file, after CheckFileToRead. A file that grows past the limit
// while it is read is refused too.
QByteArray ReadWholeFile(const QString& path, qint64 maxSize = kMaxDataFileSize);

// Opens `file` (its name set) for reading after CheckFileToRead, for readers
// that take the file as a stream.
void OpenFileToRead(QFile& file, qint64 maxSize);

// Throws QraError "Nelze uložit soubor "<path>": <reason>" on any failure;
// the temporary file is then removed and the old file is untouched.
void WriteFileAtomically(const QString& path, const QByteArray& bytes);
