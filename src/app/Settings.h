// The program's settings: the state of its window and of the user's last
// inputs, kept in section "QRA" of one INI file, read once when the main
// window is first shown and written once when it closes.
#pragma once

#include "firmware/PackagePassword.h"
#include "firmware/ZQFrames.h"
#include "xport/Discovery.h"

#include <QMap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>

// Each subsystem reads and writes its own keys of section "QRA" through a
// small struct; TSettings gathers them for the one file.

// The window's placement: the normal (not maximised) position; the defaults
// are the window's present geometry, which the caller fills in before loading.
struct TWindowSettings {
    bool Maximized = false;
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;

    QRect WindowRect() const { return QRect(Left, Top, Width, Height); }
    bool operator==(const TWindowSettings&) const = default;
};

// The network page: address assignment, the last list file, the search range.
struct TNetworkSettings {
    QString MAC = QStringLiteral("00-00-00-00-00-00");
    QString AssignIP;
    QString FileName;  // the last device list file
    // First octet in the most significant byte.
    uint32_t SearchRangeIP1 = 0;
    uint32_t SearchRangeIP2 = 0;
    // The most entries replies may fill the device list with (a flood of
    // made-up devices must not take all memory). Read only: the key is set
    // by hand ("DeviceList.MaxCount") and kept as it stands; below 1 counts
    // as missing.
    int32_t DeviceListMaxCount = TDiscoveryLimits::DefaultMaxEntries;

    bool operator==(const TNetworkSettings&) const = default;
};

// The serial and Telnet terminals.
struct TTerminalSettings {
    QString COMPort;  // text of the serial port choice; empty: none
    QString TelnetAddress;
    // Section [COMPorts], "COM7=/dev/ttyUSB0": where a COM name leads when
    // not to its fixed default. Read only: set by hand and kept as it stands.
    QMap<int, QString> COMPortPaths;

    bool operator==(const TTerminalSettings&) const = default;
};

// The web page: its address and history, most recent first.
struct TWebSettings {
    QString WebAddress;
    QStringList WebHistory;

    bool operator==(const TWebSettings&) const = default;
};

// The ZQ service page.
struct TZQSettings {
    QString ZQHost;
    QString ZQPort;
    QString ZQUpdateFWFileName;

    bool operator==(const TZQSettings&) const = default;
};

// Firmware packages and the ZQ modules. Read only: the keys "FWZ.Password"
// and "ZQ.AccessCode" (a number, "0x" for hex) are set by hand and never
// written, so the secrets do not land in every settings file.
struct TFirmwareSettings {
    QString PackagePassword = QString::fromLatin1(kDefaultPackagePassword);
    uint32_t ZQAccessCode = kDefaultZQAccessCode;

    bool operator==(const TFirmwareSettings&) const = default;
};

// The program's own update. Read only: "Update.URL" (the full URL of the
// update description, https://<server>/qra/qra.inf) is set by hand or by the
// build (QRA_UPDATE_URL); empty: no check.
struct TUpdateSettings {
    QString URL = QStringLiteral(QRA_UPDATE_URL);

    bool operator==(const TUpdateSettings&) const = default;
};

// The information page.
struct TInfoSettings {
    bool ShowInfo = true;

    bool operator==(const TInfoSettings&) const = default;
};

struct TSettings {
    TWindowSettings Window;
    TNetworkSettings Network;
    TTerminalSettings Terminal;
    TWebSettings Web;
    TZQSettings ZQ;
    TInfoSettings Info;
    TFirmwareSettings Firmware;
    TUpdateSettings Update;

    bool operator==(const TSettings&) const = default;
};

class TIniFile;

// Each subsystem's keys, read with the struct's values as defaults and
// written where they stand in the file.
void ReadSettings(const TIniFile& ini, TWindowSettings& s);
void ReadSettings(const TIniFile& ini, TNetworkSettings& s);
void ReadSettings(const TIniFile& ini, TTerminalSettings& s);
void ReadSettings(const TIniFile& ini, TWebSettings& s);
void ReadSettings(const TIniFile& ini, TZQSettings& s);
void ReadSettings(const TIniFile& ini, TInfoSettings& s);
void ReadSettings(const TIniFile& ini, TFirmwareSettings& s);
void ReadSettings(const TIniFile& ini, TUpdateSettings& s);
void WriteSettings(TIniFile& ini, const TWindowSettings& s);
void WriteSettings(TIniFile& ini, const TNetworkSettings& s);
void WriteSettings(TIniFile& ini, const TTerminalSettings& s);
void WriteSettings(TIniFile& ini, const TWebSettings& s);
void WriteSettings(TIniFile& ini, const TZQSettings& s);
void WriteSettings(TIniFile& ini, const TInfoSettings& s);

// Reads the settings; every key that is missing or holds no number keeps its
// value from `defaults`, except the web history, which always comes from the
// file (empty without one). An empty path gives `defaults`, a missing file
// `defaults` with an empty history.
// A file that cannot be read throws QraError; as the result is only returned
// on success, the caller's settings stay what they were.
TSettings LoadSettings(const QString& path, const TSettings& defaults);

// Writes every key, keeping all other sections, keys and comments of the
// file in place, and replaces the file atomically. Nothing is done for an
// empty path. Throws QraError when the file cannot be read or written.
void SaveSettings(const QString& path, const TSettings& settings);

// The window placement on load, limited from above only: left to screen
// width − 50, top to screen height − 50, width and height to the screen's.
QRect ClampWindowPlacement(const QRect& rect, const QSize& screenSize);

// The file holds the range addresses as signed 32-bit numbers: 192.168.1.1
// (C0A80101) as -1062731519.
int32_t RangeAddressToStored(uint32_t address);
uint32_t RangeAddressFromStored(int32_t stored);

// True for a program in the program folder of a "usr" tree (/usr/bin,
// /usr/local/bin, an unpacked package's .../usr/bin): such a program never
// writes beside itself.
bool IsInstalledProgram(const QString& executablePath);

// Where the settings file lives: the executable's path + ".ini" if that file
// exists or can be created empty (never for an installed program); otherwise "QRA.ini" in the folder "QRA4"
// of the data home (created with its parents); otherwise the bare "qra.ini"
// in the current directory. Errors on the way are ignored.
QString GetIniFileName(const QString& executablePath, const QString& dataHome);
// The same with the running program's path and $XDG_DATA_HOME
// (default ~/.local/share).
QString GetIniFileName();
