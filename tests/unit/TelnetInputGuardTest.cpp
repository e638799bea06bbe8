// The guard's view of the Telnet command structure: where compression starts
// and where a subnegotiation grows too long, fed whole or a byte at a time.
#include "terminals/TelnetInputGuard.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

using TVerdict = TTelnetInputGuard::TVerdict;

// The Telnet bytes the guard reacts to: IAC, then SB and SE, which open and close a
// subnegotiation, and the option numbers for compression and terminal type.
const QByteArray kIac("\xFF", 1);
const QByteArray kSb("\xFA", 1);
const QByteArray kSe("\xF0", 1);
const QByteArray kCompress2("V", 1);  // option 86
const QByteArray kTtype("\x18", 1);

// What a scan reports: how many leading bytes can be passed on, and why scanning stopped.
struct TResult {
    qsizetype clean;
    TVerdict verdict;
};

TResult ScanWhole(const QByteArray& stream)
{
    TTelnetInputGuard guard;
    const auto scan = guard.Scan(stream.constData(), stream.size());
    return {scan.clean, scan.verdict};
}

// Feeds one byte per call to the same guard, so its state must carry an unfinished command across
// calls. The first verdict that is not Clean becomes a stream offset by adding that call's clean
// count to the byte's index.
TResult ScanBytewise(const QByteArray& stream)
{
    TTelnetInputGuard guard;
    for (qsizetype i = 0; i < stream.size(); ++i) {
        const auto scan = guard.Scan(stream.constData() + i, 1);
        if (scan.verdict != TVerdict::Clean) return {i + scan.clean, scan.verdict};
    }
    return {stream.size(), TVerdict::Clean};
}

}  // namespace

TEST(TelnetInputGuard, FindsCompressionAndLongSubnegotiationsOnlyWhereTheyStart)
{
    const QByteArray text = "Your choice ? ";
    const QByteArray longBody(TTelnetInputGuard::kMaxSubnegotiation, 'x');
    struct Case {
        const char* what;
        QByteArray stream;
        TResult expected;
    };
    // Expected counts, traced. Text plus IAC SB is 14 + 2 = 16 bytes before the compression
    // option. IAC DO IAC is one whole negotiation, so the SB and V after it are data. The longest
    // body gives 3 + kMaxSubnegotiation + 2 bytes. An escaped IAC pair inside it adds 2 bytes but
    // counts once, which gives kMaxSubnegotiation + 6.
    const Case cases[] = {
        {"plain text", text, {text.size(), TVerdict::Clean}},
        {"compression start, cut before the option",
         text + kIac + kSb + kCompress2 + kIac + kSe + "zlib",
         {text.size() + 2, TVerdict::Compression}},
        {"an escaped IAC in the data is no command", kIac + kIac + kSb + kCompress2, {4, TVerdict::Clean}},
        {"a terminal type request passes", kIac + kSb + kTtype + "\x01" + kIac + kSe + text, {20, TVerdict::Clean}},
        {"an IAC as the option of a negotiation starts no command", kIac + "\xFD" + kIac + kSb + kCompress2, {5, TVerdict::Clean}},
        {"option 86 inside a subnegotiation is data", kIac + kSb + kTtype + kSb + kCompress2 + kIac + kSe, {7, TVerdict::Clean}},
        {"a command that breaks a subnegotiation starts a new one",
         kIac + kSb + kTtype + "ab" + kIac + kSb + kCompress2,
         {7, TVerdict::Compression}},
        {"the longest subnegotiation passes",
         kIac + kSb + kTtype + longBody + kIac + kSe,
         {TTelnetInputGuard::kMaxSubnegotiation + 5, TVerdict::Clean}},
        {"one byte more is cut",
         kIac + kSb + kTtype + longBody + "x",
         {TTelnetInputGuard::kMaxSubnegotiation + 3, TVerdict::LongSubnegotiation}},
        {"an escaped IAC counts as one byte",
         kIac + kSb + kTtype + longBody.left(TTelnetInputGuard::kMaxSubnegotiation - 1) + kIac + kIac + kIac + kSe,
         {TTelnetInputGuard::kMaxSubnegotiation + 6, TVerdict::Clean}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both feeding modes must meet the same expectation, so a result cannot depend on where
        // the stream is split.
        for (const auto& scan : {ScanWhole(c.stream), ScanBytewise(c.stream)}) {
            EXPECT_EQ(scan.verdict, c.expected.verdict);
            EXPECT_EQ(scan.clean, c.expected.clean);
        }
    }
}
