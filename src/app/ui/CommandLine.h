// The window's command line: an optional device list to open at start-up
// (what a file manager passes for a double-clicked ".qra"), and a check of
// the shipped pictures for packagers.
#pragma once

#include <QString>
#include <QStringList>

struct TCommandLine {
    QString listFile;          // absolute; empty when none was given
    bool checkImages = false;  // --check-images: load every shipped picture and end
};

// Qt's own options (-platform, ...) are taken out by QApplication first.
// Prints help or a usage error and ends the program as command-line tools do.
TCommandLine ParseCommandLine(const QStringList& arguments);
