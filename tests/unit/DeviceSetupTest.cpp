// Device types (setup page, firmware family, stored text) and the patching of
// a record by a setup page: only the fields the request names change.
#include "app/QraError.h"
#include "devicesetup/DeviceSetup.h"
#include "devicesetup/DeviceTypes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A record with a distinct value in every byte, so any stray change shows.
TXPORTConfiguration PatternedConfig(const char* storedType)
{
    // The record is left uninitialised here because every byte is overwritten next. Offset i holds
    // (0x80 + i) mod 256, so offset 0 holds 0x80, offset 127 holds 0xFF and offset 128 holds 0x00.
    TXPORTConfiguration c;
    auto* bytes = reinterpret_cast<uint8_t*>(&c);
    for (std::size_t i = 0; i < sizeof c; ++i) bytes[i] = static_cast<uint8_t>(0x80 + i);
    // The 16-byte type field is zeroed before the copy, so a shorter type ends in zeros. A
    // 16-character type such as "0123456789ABCDEF" fills the field and leaves no zero byte.
    std::memset(c.Channel1.device_type, 0, 16);
    std::memcpy(c.Channel1.device_type, storedType, std::strlen(storedType));
    // This is set after the pattern so that it overrides the patterned byte at this offset.
    c.Channel1.InterfaceMode = 0xCC;  // protocol RS232, parity none, other bits set
    return c;
}

// The record offsets that differ between two records.
std::vector<std::size_t> ChangedBytes(const TXPORTConfiguration& a, const TXPORTConfiguration& b)
{
    // Offsets are collected in ascending order, so a test can compare them with a sorted list.
    std::vector<std::size_t> changed;
    const auto* pa = reinterpret_cast<const uint8_t*>(&a);
    const auto* pb = reinterpret_cast<const uint8_t*>(&b);
    for (std::size_t i = 0; i < sizeof a; ++i)
        if (pa[i] != pb[i]) changed.push_back(i);
    return changed;
}

// Passed as the question callback wherever the record already has a type. A call records a failure
// and answers false, which would stop the request.
const auto kNeverAsked = [](const QString&) -> bool {
    ADD_FAILURE() << "asked although the device has a type";
    return false;
};

}  // namespace

// Matching ignores letter case, as "nbq-200" shows. Matching also looks inside the text, since
// "XNBQ-200/..." finds a page although it starts with X. An unknown or empty type returns the page
// passed in as currently showing.
TEST(DeviceTypes, SetupPageByTypeName)
{
    using P = TSetupPageId;
    struct Case {
        const char* type;
        P showing, page;
    };
    const Case cases[] = {
        {"NBQ-100", P::None, P::NBQ100},       {"nbq-200", P::None, P::NBQ200},
        {"XNBQ-200/NBQ-100", P::None, P::NBQ200},  // the first rule that matches wins
        {"NBQ-TQV", P::None, P::NBQTQV},       {"NBQ-400", P::None, P::NBQ400},
        {"TQV-500", P::None, P::TQV500},       {"PMW-60", P::None, P::PMW60},
        {"PMV-70", P::None, P::PMV70},         {"ZQS-16", P::NBQ100, P::ZQ},
        {"ZQR-4", P::ZQOld, P::ZQOld},         // the older ZQ page stays
        {"PMX-60", P::NBQ200, P::NBQ200},     // unknown: the page stays
        {"", P::TQV500, P::TQV500},
    };
    for (const auto& c : cases) EXPECT_EQ(SetupPageForType(c.type, c.showing), c.page) << c.type;
}

// Unlike the setup-page rules, the family needs the exact name in its letter case. The platform
// flag moves ZQS-16 from the NBQ family to ZQ.
TEST(DeviceTypes, FirmwareFamilyByTypeName)
{
    struct Case {
        const char* type;
        bool platform;
        TDeviceID id;
        const char* message;
    };
    const Case cases[] = {
        {"NBQ-100", false, didNBQ, ""},   {"PMV-70", false, didNBQ, ""},      {"NBQ-TQV", false, didNBQTQV, ""},
        {"TQV-500", false, didTQV500, ""}, {"NBQ-400", false, didNBQ400, ""}, {"ZQS-16", true, didZQ, ""},
        {"ZQS-16", false, didNBQ, ""},
        {"PMX-60", false, didUnknown, "Neznámý typ zařízení (PMX-60)!"},
        {"nbq-100", false, didUnknown, "Neznámý typ zařízení (nbq-100)!"},  // exact names only
        {"", false, didUnknown,
         "Pozor, zařízení nemá definován typ - může jít o něco staršího nebo je to zařízení jiného výrobce!"},
    };
    for (const auto& c : cases) {
        const TDeviceFamily family = DeviceFamilyForType(c.type, c.platform);
        EXPECT_EQ(family.id, c.id) << c.type;
        EXPECT_EQ(family.message, QString::fromUtf8(c.message)) << c.type;
    }
    // The unknown family has no text, so it yields an empty string.
    EXPECT_EQ(DeviceIDStr(didNBQTQV), "NBQTQV");
    EXPECT_EQ(DeviceIDStr(didUnknown), "");
}

TEST(DeviceTypes, StoredTypeTextIsCutAtFifteenCharacters)
{
    // Starting from a type that fills all 16 bytes shows that a later, shorter write clears the
    // rest of the field.
    TXPORTConfiguration c = PatternedConfig("0123456789ABCDEF");
    SetDeviceTypeText(c, "NBQ-100");
    EXPECT_EQ(GetDeviceTypeName(c), "NBQ-100");
    // After the 7-character "NBQ-100", bytes 7 to 15 must all be zero, so nothing of the earlier
    // text remains.
    EXPECT_EQ(std::memcmp(c.Channel1.device_type + 7, std::string(9, '\0').data(), 9), 0);
    SetDeviceTypeText(c, "ABCDEFGHIJKLMNOPQRS");
    // 19 characters are cut to 15, and byte 15 stays zero as the terminator.
    EXPECT_EQ(GetDeviceTypeName(c), "ABCDEFGHIJKLMNO");
    EXPECT_EQ(c.Channel1.device_type[15], 0);
    SetDeviceTypeText(c, "");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(c.Channel1.device_type), 16), std::string(16, '\0'));
    // The chooser list is compared including its order.
    ASSERT_EQ(ChooserDeviceTypes(),
              (QStringList{"NBQ-100", "NBQ-200", "PMV-70", "PMW-60", "ZQS-16", "ZQR-16", "ZQR-4", "ZQG-4"}));
}

TEST(DeviceSetup, OnlyTheRequestedFieldsChange)
{
    const TXPORTConfiguration before = PatternedConfig("NBQ-400");
    TXPORTConfiguration after = before;
    TSetupRequest request;
    request.typeName = "NBQ-400";
    request.localPort = "502";
    // "0" is a value, not an empty field, so channel 2's port becomes 0.
    request.channel2Port = "0";  // accepted
    request.baud = 7;            // 19200
    request.parity = 1;
    request.protocol = 3;
    // An accepted request returns an empty result, and a refused one returns its message, as the
    // port checks below show. The callback must not be asked because the stored and requested
    // types agree.
    ASSERT_FALSE(ApplySetupRequest(after, request, kNeverAsked));

    EXPECT_EQ(after.Channel1.LocalPort, 502);
    EXPECT_EQ(after.Channel2.LocalPort, 0);
    EXPECT_EQ(GetLineSpeedIndex(after.Channel1), 7);
    EXPECT_EQ(after.Channel1.InterfaceMode, 0xCF);  // RS485 two-wire, no parity, the rest kept
    // These are the only offsets allowed to differ. Every other byte must still hold its pattern
    // value, or the comparison shows which one strayed.
    const std::vector<std::size_t> expected{16, 17, 20, 21, 68, 69};
    EXPECT_EQ(ChangedBytes(before, after), expected);
}

TEST(DeviceSetup, EmptyFieldsAndZeroCodesLeaveTheDeviceAlone)
{
    const TXPORTConfiguration before = PatternedConfig("TQV-500");
    TXPORTConfiguration after = before;
    TSetupRequest request;
    request.typeName = "TQV-500";
    // A request with only a matching type and every other field empty or zero leaves the record
    // unchanged.
    ASSERT_FALSE(ApplySetupRequest(after, request, kNeverAsked));
    EXPECT_TRUE(ChangedBytes(before, after).empty());

    // Odd parity over RS485 sets only the two bit fields.
    after.Channel1.InterfaceMode = 0x8C;
    request.parity = 2;
    request.protocol = 3;
    ASSERT_FALSE(ApplySetupRequest(after, request, kNeverAsked));
    // From 0x8C to 0x9F, protocol 3 sets the two low bits (0x03) and parity 2 sets 0x10. Bit 7 and
    // the bits of 0x0C stay as they were.
    EXPECT_EQ(after.Channel1.InterfaceMode, 0x9F);
}

TEST(DeviceSetup, TheRawStoredTypeDecides)
{
    // "BQ-100" does not contain "NBQ-100", so the mismatch is thrown as QraError rather than
    // returned as a refusal message.
    TXPORTConfiguration legacy = PatternedConfig("BQ-100");
    TSetupRequest request;
    request.typeName = "NBQ-100";
    try {
        ApplySetupRequest(legacy, request, kNeverAsked);
        FAIL() << "a legacy short type was accepted";
    } catch (const QraError& e) {
        EXPECT_STREQ(e.what(), "Zařízení \"BQ-100\" nelze nastavit jako \"NBQ-100\"!");
    }

    // The stored text contains the requested type in another letter case ("xnbq-100" within
    // "xnbq-100 rev2"), which is accepted.
    TXPORTConfiguration containing = PatternedConfig("xnbq-100 rev2");
    EXPECT_NO_THROW(ApplySetupRequest(containing, request, kNeverAsked));

    // Untyped: the question decides; OK types the device, Cancel stops everything.
    TXPORTConfiguration untyped = PatternedConfig("");
    QString asked;
    // An untyped record makes the callback ask. A false answer throws, and the question text is
    // captured to check its opening and the quoted type.
    EXPECT_THROW(ApplySetupRequest(untyped, request, [&](const QString& q) { asked = q; return false; }), QraError);
    EXPECT_TRUE(asked.startsWith(QString::fromUtf8("Pozor nelze ověřit typovou kompatibilitu")));
    EXPECT_TRUE(asked.contains("\"NBQ-100\", pokračujte..."));
    try {
        ApplySetupRequest(untyped, request, [](const QString&) { return false; });
    } catch (const QraError& e) {
        EXPECT_STREQ(e.what(), "Přerušeno!");
    }
    // Answering true accepts the request and writes the requested type into the raw type field.
    ASSERT_FALSE(ApplySetupRequest(untyped, request, [](const QString&) { return true; }));
    EXPECT_EQ(GetRawDeviceTypeText(untyped), "NBQ-100");
}

TEST(DeviceSetup, PortAndAddressChecksRefuseWithTheirMessage)
{
    struct Case {
        const char* localPort;
        const char* channel2Port;
        const char* remotePort;
        const char* remoteIP;
        const char* message;
    };
    const Case cases[] = {
        {"65535", "", "", "", "Neplatné číslo portu!"},
        {"9999", "", "", "", "Porty 69, 80, 9999, <14000..14009>, 30704, 30718 jsou vyhrazeny!"},
        {"", "14005", "", "", "Porty 69, 80, 9999, <14000..14009>, 30704, 30718 jsou vyhrazeny!"},
        {"", "", "abc", "", "Neplatné číslo portu!"},
        {"10001", "", "", "10.0.0", "Neplatná IP adresa: 10.0.0"},
    };
    for (const auto& c : cases) {
        TXPORTConfiguration config = PatternedConfig("");
        // With an empty type name and an untyped record, no question is asked. The port and
        // address checks then decide alone.
        TSetupRequest request;  // no type: no question
        request.localPort = c.localPort;
        request.channel2Port = c.channel2Port;
        request.remotePort = c.remotePort;
        request.remoteIP = c.remoteIP;
        // Port and address problems come back as a message, not as an exception, and the record is
        // not expected to be used further.
        const auto refused = ApplySetupRequest(config, request, kNeverAsked);
        ASSERT_TRUE(refused) << c.message;
        EXPECT_EQ(*refused, QString::fromUtf8(c.message));
    }

    // A valid remote address and port are both stored in channel 1.
    TXPORTConfiguration config = PatternedConfig("ZQS-16");
    TSetupRequest request;
    request.remoteIP = "192.168.1.81";
    request.remotePort = "10001";
    ASSERT_FALSE(ApplySetupRequest(config, request, kNeverAsked));
    EXPECT_EQ(IPToStr(config.Channel1.RemoteIPAddr), "192.168.1.81");
    EXPECT_EQ(config.Channel1.RemotePort, 10001);
}

TEST(DeviceSetup, DescriptionNullClearsAndTextIsStored)
{
    TXPORTConfiguration config = PatternedConfig("NBQ-100");
    TSetupRequest request;
    // The literal text "NULL" zeroes all 28 description bytes instead of being stored as text.
    request.description = "NULL";
    ASSERT_FALSE(ApplySetupRequest(config, request, kNeverAsked));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(config.Channel2.description), 28), std::string(28, '\0'));
    request.description = QString::fromUtf8("Rozvaděč 2");
    ASSERT_FALSE(ApplySetupRequest(config, request, kNeverAsked));
    // Non-ASCII text is stored and read back unchanged through the UTF-8 round trip.
    EXPECT_EQ(ConfigDescription(config), "Rozvaděč 2");
}
