// The serial ports the machine has, named "COMn" as the program names them.
// The system lists its ports (QSerialPortInfo); each gets its COM number from
// its device path (ComPortNumberOfPath) and a name "Description (COMn)";
// the names then go through one parsing that keeps COM1..COM99, sorted and
// each once. Callers offer COM1..COM20 when the list comes back empty.
#pragma once

#include "terminals/ComPortDrv.h"

#include <QString>
#include <QStringList>

#include <vector>

// A present port as a list shows it: "COM5", and "/dev/ttyUSB0" with
// "FT232R USB UART" for its tooltip.
struct TComPortEntry {
    QString Name;
    QString DevicePath;
    QString Description;
};

// The COM numbers in names such as "USB Serial Device (COM5)": only names
// that contain "(COM"; the digits right after the first "COM", never the
// name's last character; 1..99; ascending, each once.
std::vector<int> ComPortNumbersFromNames(const QStringList& names);

// The COM number whose device path is `path` (the map first, then the fixed
// defaults), 0 for none.
int ComPortNumberOfPath(const QString& path, const TComPortPaths& paths);

// Clears `list` and fills it with the names of the present ports, "COM1",
// "COM3", "COM12", ...; `entries` (when given) gets the same ports with
// their paths and descriptions. Ports mapped by hand count as present when
// their device exists (a pseudo-terminal is never listed by the system).
// True when the system's list could be read.
bool EnumComPorts(QStringList& list, const TComPortPaths& paths, std::vector<TComPortEntry>* entries = nullptr);
// The names COM1..COM20, for a machine that reports no port.
QStringList DefaultComPortNames();
