// The device types the program knows: which setup page a type gets, which
// firmware family it belongs to, and how a type name is stored in a record.
#pragma once

#include "xport/XPortDef.h"

#include <QString>
#include <QStringList>

// The firmware family of a device (the name of its firmware package).
enum TDeviceID { didUnknown, didNBQ, didNBQTQV, didNBQ400, didTQV500, didZQ };
QString DeviceIDStr(TDeviceID id);  // "", "NBQ", "NBQTQV", "NBQ400", "TQV500", "ZQ"

// The names the type chooser offers, in its order.
QStringList ChooserDeviceTypes();

enum class TSetupPageId { None, NBQ100, NBQ200, NBQTQV, NBQ400, TQV500, PMW60, PMV70, ZQ, ZQOld };

// The setup page for a type name (the "Typ" column); `showing` is the page
// shown now, which stays for an unknown type and for a ZQ module while the
// page of the older ZQ modules is showing. None for an empty name is "stay".
TSetupPageId SetupPageForType(const QString& typeName, TSetupPageId showing);

struct TDeviceFamily {
    TDeviceID id = didUnknown;
    QString message;  // why the family is unknown, for the user
};
// From the expanded type name; zqHasPlatform: the ZQ module reported a platform.
TDeviceFamily DeviceFamilyForType(const QString& typeName, bool zqHasPlatform);

// Writes a type name into the record: 16 zero bytes, then at most 15
// characters, one byte each (the low byte of the UTF-16 code unit).
void SetDeviceTypeText(TXPORTConfiguration& config, const QString& typeName);
