// A device's configuration record under readable field names, as the
// command line shows and changes it: the fields of the setup pages and the
// network parameters.
#pragma once

#include "devicesetup/DeviceSetup.h"
#include "xport/XPortDef.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// ip, mask, gateway, type, description (texts), baud (a number, null when
// the record names no speed), parity, protocol (texts), ch1 {port,
// remote_ip, remote_port} and ch2 {port}, ports as numbers. `set` names the
// nested ones ch1.port and so on.
QJsonObject RecordFields(const TXPORTConfiguration& config);

// The names `set` accepts, in the order --help lists them.
QStringList SettableFieldNames();

// Turns "name=value" assignments into the setup request the setup pages
// would make. Throws QraError naming the first unknown field or invalid
// value, before anything is sent.
TSetupRequest SetupRequestFromAssignments(const QString& ip, const QStringList& assignments);
