// The device list file: a small JSON document holding the six text columns of
// each list entry. Kept apart from the list model so that it can be tested and
// reused without a list.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The six column texts of one list entry, in column order.
struct TDeviceListRow {
    QString ip, mac, type, desc, xver, xid;
    bool operator==(const TDeviceListRow&) const = default;
};

struct TDeviceListFileContent {
    QList<TDeviceListRow> rows;
    QString firstIP;  // the first non-empty "ip", the entry to select after loading
};

// The exact bytes of the file: no whitespace, members in fixed order, pure
// ASCII with JSON escapes (every character outside 32..126 as \u of its UTF-16
// code unit, lower-case hex), no byte order mark.
QByteArray DeviceListFileText(const QList<TDeviceListRow>& rows, const QString& version);

// Writes the file through a temporary file in the same folder and renames it
// into place, so a failed write keeps the previous file. Throws QraError.
void SaveDeviceListFile(const QString& path, const QList<TDeviceListRow>& rows, const QString& version);

// Decodes and checks the bytes of a list file. Throws QraError for invalid JSON
// or a document that is not a device list.
TDeviceListFileContent ParseDeviceListFile(const QByteArray& bytes);

// Reads and parses the whole file. Throws QraError; nothing is returned on
// failure, so the caller's list stays as it was.
TDeviceListFileContent LoadDeviceListFile(const QString& path);
