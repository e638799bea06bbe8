// The program's folder in the user's data home, for files the user keeps
// with the program (settings when the program's own folder is read-only,
// packages that replace the built-in ones).
#pragma once

#include <QString>

// $XDG_DATA_HOME (default ~/.local/share), as Qt reads it.
QString DataHome();

// DataHome() + "/QRA4". Not created here.
QString LocalDataFolder();
