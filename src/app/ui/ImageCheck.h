// A packager's check that every picture the program ships can be drawn: a
// missing image plugin (SVG above all) leaves icons and pictures empty
// without any other sign.
#pragma once

#include <QTextStream>

// Loads every picture among the program's resources; names each one that
// fails on `out`. Returns the number of failures.
int CheckShippedImages(QTextStream& out);
