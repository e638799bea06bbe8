// The XPort's setup console as both its serial setup mode and its Telnet
// port 9999 show it: a prompt to press Enter, then the parameters and a
// menu that echoes what is typed. Bytes in, bytes out; the channels carry them.
#pragma once

#include <QByteArray>
#include <QString>

class SimDevice;

class SetupConsole {
public:
    explicit SetupConsole(const SimDevice* device);

    // The banner with the prompt "Press Enter for Setup Mode".
    QByteArray prompt() const;
    // What the console answers to `bytes`; `ended` turns true when the user
    // leaves the menu (8 or 9).
    QByteArray input(const QByteArray& bytes, bool& ended);
    bool inMenu() const { return m_inMenu; }

private:
    QByteArray menu() const;
    QByteArray parameters() const;

    const SimDevice* m_device;
    bool m_inMenu = false;
    QByteArray m_line;
};
