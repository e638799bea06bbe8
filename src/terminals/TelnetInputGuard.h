// Follows the Telnet command structure of a received stream, byte for byte
// as the protocol library parses it, to stop what the terminal must never
// let through before the library acts on it:
//
// - a compression start. The library inflates everything after IAC SB
//   COMPRESS2 IAC SE although nobody negotiated the option; a terminal that
//   speaks plain NVT has no use for it, and a few hundred kilobytes could
//   inflate to gigabytes of text.
// - a subnegotiation longer than anything the terminal's options need. Past
//   its own buffer the library would hand the rest of the command on as user
//   data.
#pragma once

#include <QtGlobal>

class TTelnetInputGuard {
public:
    // The longest subnegotiation let through (a terminal type fits many times).
    static constexpr qsizetype kMaxSubnegotiation = 4096;

    enum class TVerdict { Clean, Compression, LongSubnegotiation };
    struct TScan {
        qsizetype clean;  // leading bytes the library may parse
        TVerdict verdict;
    };

    // Looks at the next received bytes. After a verdict other than Clean
    // the stream must go no further.
    TScan Scan(const char* data, qsizetype size);

private:
    enum class TState { Data, Iac, Option, SbOption, SbData, SbDataIac };
    TState FState = TState::Data;
    qsizetype FSbLength = 0;
};
