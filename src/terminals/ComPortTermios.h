// The line settings of an open serial device through termios2, which takes
// any baud rate (14400 and 56000 have no classic speed constant). Kept apart
// because the kernel's termios2 headers clash with <termios.h>.
#pragma once

#include <cstdint>

struct TComLineSettings {
    uint32_t Baud = 9600;
    int DataBits = 8;       // 5..8
    int StopBits = 1;       // 1 (one), 2 (one and a half with 5 data bits, else two)
    int Parity = 0;         // 0 none, 1 odd, 2 even, 3 mark, 4 space
    bool RtsCts = false;
    bool XonXoff = false;
};

// Raw mode (no echo, no translation, reads return what is there) with these
// settings. False when the device refuses them or runs at a speed more than
// 2 % away from the one asked for.
bool ApplyComLineSettings(int fd, const TComLineSettings& settings);
// The baud rate the device runs at now; 0 when it cannot be read.
uint32_t ComLineSpeed(int fd);
// Discards what waits in the input and/or the output queue.
void FlushComQueues(int fd, bool input, bool output);
// Waits until every written byte has left the device.
void DrainComOutput(int fd);
