/*
 * Follows the Telnet command structure as a state machine that persists between Scan calls, so a
 * command split across received chunks is still tracked. Scan stops at the COMPRESS2 option byte,
 * or at the subnegotiation byte that passes kMaxSubnegotiation, and returns how many leading bytes
 * may be parsed.
 */
#include "terminals/TelnetInputGuard.h"

namespace {

constexpr unsigned char kIac = 255;
constexpr unsigned char kDont = 254;
constexpr unsigned char kWill = 251;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kCompress2 = 86;

}  // namespace

TTelnetInputGuard::TScan TTelnetInputGuard::Scan(const char* data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        switch (FState) {
        case TState::Data:
            if (byte == kIac) FState = TState::Iac;
            break;
        case TState::SbDataIac:
            if (byte == kSe) {
                FState = TState::Data;
                break;
            }
            if (byte == kIac) {
                FState = TState::SbData;
                // A doubled IAC inside a subnegotiation stands for one data byte, so it counts
                // toward the length.
                if (++FSbLength > kMaxSubnegotiation) return {i, TVerdict::LongSubnegotiation};
                break;
            }
            // Any other command ends the subnegotiation and is then taken
            // as a command after IAC: the library does the same.
            [[fallthrough]];
        case TState::Iac:
            if (byte == kSb) FState = TState::SbOption;
            else if (byte >= kWill && byte <= kDont) FState = TState::Option;
            else FState = TState::Data;
            break;
        case TState::Option:
            FState = TState::Data;
            break;
        case TState::SbOption:
            // The returned index is the option byte itself, so the library sees IAC SB but never
            // the option.
            if (byte == kCompress2) return {i, TVerdict::Compression};
            // Only data after the option byte counts. With a limit of 4096, the 4097th data byte
            // is the first one withheld.
            FSbLength = 0;
            FState = TState::SbData;
            break;
        case TState::SbData:
            if (byte == kIac) FState = TState::SbDataIac;
            else if (++FSbLength > kMaxSubnegotiation) return {i, TVerdict::LongSubnegotiation};
            break;
        }
    }
    return {size, TVerdict::Clean};
}
