// The port choice of the serial dialogs: an editable list of the present
// COM ports, each with its device path (and description) as its tooltip.
#pragma once

#include "terminals/ComPortDrv.h"

class QComboBox;

// Fills `list` with the present ports (COM1..COM20 when the system reports
// none) and selects again what it showed before, when that is still there.
void FillComPortList(QComboBox* list, const TComPortPaths& paths);
