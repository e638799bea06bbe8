// The one way the program reads and writes its files (device list, settings,
// downloads). Writing goes through a temporary file in the same folder that is
// renamed into place, so a failed or interrupted write keeps the previous file.
#pragma once

#include <QByteArray>
#include <QString>

// The whole file. Throws QraError "Nelze načíst soubor "<path>": <reason>".
QByteArray ReadWholeFile(const QString& path);

// Throws QraError "Nelze uložit soubor "<path>": <reason>" on any failure;
// the temporary file is then removed and the old file is untouched.
void WriteFileAtomically(const QString& path, const QByteArray& bytes);
