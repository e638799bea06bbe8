/*
 * Produces the setup console's text as bytes: a banner with the prompt, then, after CR, the
 * parameters and the menu. input keeps the menu state and the line being typed across calls, so
 * the bytes may arrive in chunks of any size.
 */
#include "SetupConsole.h"

#include "SimDevice.h"

#include "xport/XPortDef.h"

SetupConsole::SetupConsole(const SimDevice* device) : m_device(device) {}

QByteArray SetupConsole::prompt() const
{
    QByteArray text = "\r\n*** Serial/Ethernet module ***\r\n";
    if (m_device) {
        text += "MAC address " + m_device->macText().remove('-').toLatin1() + "\r\n";
        // The version shows fw1, a dot, and the high nibble of fw2: fw1 = 6 with fw2 = 0x70 gives
        // "V6.7".
        text += "Software version V" + QByteArray::number(m_device->fwInfo().fw1) + "." +
                QByteArray::number(m_device->fwInfo().fw2 >> 4) + "\r\n";
    }
    return text + "\r\nPress Enter for Setup Mode \r\n";
}

QByteArray SetupConsole::parameters() const
{
    QByteArray text = "\r\n*** basic parameters\r\nHardware: Ethernet TPI\r\n";
    if (m_device) text += "IP addr " + m_device->address().toString().toLatin1() + ", no gateway set\r\n";
    return text + "\r\n*** Channel 1\r\nBaudrate 9600, I/F Mode 4C, Flow 00\r\nPort 10001\r\n";
}

QByteArray SetupConsole::menu() const
{
    return "\r\nChange Setup:\r\n  0 Server\r\n  1 Channel 1\r\n  5 Expert\r\n  6 Security\r\n  7 Defaults\r\n"
           "  8 Exit without save\r\n  9 Save and exit            Your choice ? ";
}

QByteArray SetupConsole::input(const QByteArray& bytes, bool& ended)
{
    QByteArray out;
    ended = false;
    for (const char c : bytes) {
        if (!m_inMenu) {
            // Before the menu, every byte except CR is ignored.
            if (c == '\r') {
                m_inMenu = true;
                out += parameters() + menu();
            }
            continue;
        }
        if (c == '\r') {
            const QByteArray choice = m_line.trimmed();
            m_line.clear();
            // Both 8 and 9 leave the menu; any bytes after this CR in the same chunk are dropped
            // by the early return.
            if (choice == "8") {
                out += "\r\n\r\nExiting without save !\r\n";
                m_inMenu = false;
                ended = true;
                return out;
            }
            if (choice == "9") {
                out += "\r\n\r\nParameters stored ...\r\n";
                m_inMenu = false;
                ended = true;
                return out;
            }
            // Any other choice, an empty line included, redraws the menu.
            out += "\r\n" + menu();
        } else if (c == '\b' || c == 0x7F) {
            if (!m_line.isEmpty()) {
                m_line.chop(1);
                out += "\b \b";
            }
        } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
            m_line += c;
            out += c;  // the console echoes
        }
    }
    return out;
}
