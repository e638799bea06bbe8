// A raw pseudo-terminal for a device's serial line: the program under test
// opens the slave side by the path written to `pathFile`, the simulator
// reads and writes the master side without blocking. Both ends are closed on
// exec, so a child process never holds the line.
#pragma once

#include <QString>

struct RawPty {
    int master = -1;
    int slave = -1;
    QString path;
};

// False with `error` set when no pty is left or the path file cannot be written.
bool OpenRawPty(const QString& pathFile, RawPty& pty, QString& error);
