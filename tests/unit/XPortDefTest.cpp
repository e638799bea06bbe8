// The address, mask, I/F Mode, line speed, port and text helpers.
#include "xport/XPortDef.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

TEST(XPortDef, MacTextConversions)
{
    struct Case {
        const char* text;
        bool ok;
        const char* mac;
    };
    // Separators and blanks are passed over and hex digits are read in either case. The result is
    // printed in upper case with dashes.
    const Case cases[] = {
        {"00-20-4A-A1-44-B3", true, "00-20-4A-A1-44-B3"},
        {"00:20:4a:a1:44:b3", true, "00-20-4A-A1-44-B3"},
        {"00204AA144B3", true, "00-20-4A-A1-44-B3"},
        {" 0020.4aa1.44b3 ", true, "00-20-4A-A1-44-B3"},
        {"00-20-4A-A1-44-B3-77-88", true, "00-20-4A-A1-44-B3"},  // only the first 12 digits count
        {"00-20-4A-A1-44", false, "00-00-00-00-00-00"},           // 10 digits
        {"", false, "00-00-00-00-00-00"},
        {"xx-yy-zz", false, "00-00-00-00-00-00"},
    };
    for (const auto& c : cases) {
        // The address starts non-zero, so each failing case shows that StrToMAC writes zeros
        // instead of leaving the old bytes.
        TMACAddress mac{1, 2, 3, 4, 5, 6};
        EXPECT_EQ(StrToMAC(c.text, mac), c.ok) << c.text;
        EXPECT_EQ(MACToStr(mac), c.mac) << c.text;
    }
    EXPECT_TRUE(SameMACStr("00204aa144b3", "00-20-4A-A1-44-B3"));
    EXPECT_FALSE(SameMACStr("00204aa144b4", "00-20-4A-A1-44-B3"));
    EXPECT_FALSE(SameMACStr("", ""));  // both must convert
}

TEST(XPortDef, IPTextValidity)
{
    struct Case {
        const char* text;
        bool valid;
    };
    // Empty parts, a part above 255, more or fewer than four parts, or a blank inside the address
    // each make the text invalid.
    const Case cases[] = {
        {"192.168.1.10", true},
        {"  192.168.1.10  ", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"", false},
        {"   ", false},
        {"192.168.1", false},
        {"1..2.3", false},
        {"1.2.3.", false},
        {".1.2.3", false},
        {"  .1.2.3.4", false},
        {"256.1.1.1", false},
        {"1.2.3.256", false},
        {"1.2.3.4.5", false},
        {"1.2.3.x", false},
        {"1.2 .3.4", false},
        {"1.2.3.4 x", false},
        {"1.2.3.99999999999999999999", false},  // a long number must not wrap around
        // Reading stops at the first other character when only blanks follow it.
        {"1.2.3.4x", true},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidIPStr(c.text), c.valid) << '"' << c.text << '"';
}

TEST(XPortDef, StrToIPGivesAllOnesForUnconvertibleText)
{
    in_addr ip{};
    EXPECT_TRUE(StrToIP("192.168.1.10", ip));
    EXPECT_EQ(ip.s_addr, htonl(0xC0A8010A));
    EXPECT_TRUE(StrToIP("  10.0.0.1 ", ip));
    EXPECT_EQ(IPToStr(ip), "10.0.0.1");

    const char* unconvertible[] = {"", "abc", "1.2.3.4.5", " "};
    for (const char* text : unconvertible) {
        // Zeroing first shows that the failed conversion itself writes all ones rather than
        // keeping the earlier value.
        ip.s_addr = 0;
        EXPECT_FALSE(StrToIP(text, ip)) << text;
        EXPECT_EQ(ip.s_addr, 0xFFFFFFFFu) << text;
    }
    // The address does not depend on the flag: a short form converts as BSD does.
    EXPECT_FALSE(StrToIP("10.1", ip));
    EXPECT_EQ(IPToStr(ip), "10.0.0.1");

    // Both texts must convert and their addresses are compared, so the leading blank does not
    // matter.
    EXPECT_TRUE(SameIPStr("192.168.1.10", " 192.168.1.10"));
    EXPECT_FALSE(SameIPStr("192.168.1.10", "192.168.1.11"));
    EXPECT_FALSE(SameIPStr("", ""));
}

TEST(XPortDef, StrToIPReadsEveryAcceptedPartAsDecimal)
{
    // Leading zeros once made inet_addr read a part as octal: .050 became .40,
    // .077 became .63 and .080 (no octal number) all ones.
    const struct {
        const char* text;
        const char* address;
    } cases[] = {
        {"192.168.1.050", "192.168.1.50"},   {"192.168.1.077", "192.168.1.77"},
        {"192.168.1.080", "192.168.1.80"},   {"010.001.000.009", "10.1.0.9"},
        {"  192.168.001.010 ", "192.168.1.10"}, {"1.2.3.04x", "1.2.3.4"},
        {"0000000000255.0.0.0", "255.0.0.0"}, {"0x10.1.1.1", "16.1.1.1"},  // refused by the check: BSD's reading stays
    };
    for (const auto& c : cases) {
        in_addr ip{};
        const bool valid = StrToIP(c.text, ip);
        // The returned flag must match IsValidIPStr for every text. The address is the decimal
        // reading, or BSD's reading when the text is refused.
        EXPECT_EQ(valid, IsValidIPStr(c.text)) << c.text;
        EXPECT_EQ(IPToStr(ip), c.address) << c.text;
    }
}

TEST(XPortDef, AddressAndMaskTexts)
{
    // HostIPToStr takes the address as a host-order number and prints its most significant byte
    // first.
    EXPECT_EQ(HostIPToStr(0xC0A8010A), "192.168.1.10");
    EXPECT_EQ(HostIPToStr(0), "0.0.0.0");

    struct BitsCase {
        unsigned bits;
        const char* mask;
    };
    // The argument is the count of zero bits at the low end of the mask. 8 clears the last byte, 2
    // gives 256 - 4 = 252 in the last byte, and 31 leaves only the top bit.
    const BitsCase bitsCases[] = {
        {8, "255.255.255.0"}, {0, "255.255.255.255"}, {16, "255.255.0.0"}, {2, "255.255.255.252"},
        {32, "255.255.255.255"},  // shift taken modulo 32
        {31, "128.0.0.0"},
    };
    for (const auto& c : bitsCases) EXPECT_EQ(MaskBitsToStr(c.bits), c.mask) << c.bits;

    struct MaskCase {
        const char* mask;
        unsigned bits;
    };
    // The reverse counts trailing zero bits, so all zeros gives 32 and an unparseable text gives
    // 0, the same as an all-ones mask.
    const MaskCase maskCases[] = {
        {"255.255.255.0", 8}, {"255.255.255.255", 0}, {"0.0.0.0", 32}, {"invalid", 0},
        {"", 0},              {"255.255.0.0", 16},     {"255.0.255.0", 8},  // non-contiguous: trailing zeros only
        {"128.0.0.0", 31},
    };
    for (const auto& c : maskCases) EXPECT_EQ(MaskStrToBits(c.mask), c.bits) << c.mask;
}

TEST(XPortDef, InterfaceModeFields)
{
    struct MakeCase {
        int parity, protocol;
        uint8_t mode;
    };
    // Traced from the table: the base value is 0x4C. Protocol sits in the two lowest bits, with
    // items 1, 2 and 3 as 00, 01 and 11, and parity sits in bits 4 and 5 the same way. So (2, 3)
    // is 0x4C | 0x10 | 0x03 = 0x5F, and items out of range leave the base bits.
    const MakeCase makeCases[] = {
        {1, 1, 0x4C}, {3, 3, 0x7F}, {2, 2, 0x5D}, {2, 3, 0x5F}, {0, 0, 0x4C}, {9, 9, 0x4C}, {3, 1, 0x7C},
    };
    for (const auto& c : makeCases) {
        EXPECT_EQ(MakeInterfaceMode(c.parity, c.protocol), c.mode) << c.parity << "/" << c.protocol;
    }

    struct GetCase {
        uint8_t mode;
        int protocol, parity;
    };
    // Reading back maps field bits 00, 01 and 11 to items 1, 2 and 3.
    const GetCase getCases[] = {
        {0x4C, 1, 1}, {0x4D, 2, 1}, {0x4F, 3, 1}, {0x4E, 0, 1},  // protocol code 10 has no item
        {0x5C, 1, 2}, {0x7C, 1, 3}, {0x6C, 1, 0},                 // parity code 10 has no item
    };
    for (const auto& c : getCases) {
        EXPECT_EQ(GetInterfaceProtocol(c.mode), c.protocol) << std::hex << int(c.mode);
        EXPECT_EQ(GetInterfaceParity(c.mode), c.parity) << std::hex << int(c.mode);
    }

    // Only the two bits of the field change; items outside 1..3 change nothing.
    EXPECT_EQ(SetInterfaceProtocol(0xCC, 3), 0xCF);
    EXPECT_EQ(SetInterfaceProtocol(0xCF, 1), 0xCC);
    EXPECT_EQ(SetInterfaceProtocol(0xCF, 2), 0xCD);
    EXPECT_EQ(SetInterfaceProtocol(0xCF, 0), 0xCF);
    // Parity works on bits 4 and 5 and keeps the top bit. Item 2 sets bit 4, turning 0x8F into
    // 0x9F, and item 1 clears both bits, turning 0xBF into 0x8F.
    EXPECT_EQ(SetInterfaceParity(0x8F, 2), 0x9F);
    EXPECT_EQ(SetInterfaceParity(0xBF, 1), 0x8F);
    EXPECT_EQ(SetInterfaceParity(0x8F, 3), 0xBF);
    EXPECT_EQ(SetInterfaceParity(0x8F, 4), 0x8F);
}

TEST(XPortDef, LineSpeedItems)
{
    // Expected codes for items 1 to 10: items 1 to 8 count down from 7 to 0, then items 9 and 10
    // take 9 and 8.
    const uint8_t codes[] = {0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x09, 0x08};
    TXPORTChannel1Params ch{};
    // Each item must survive a round trip through the stored code.
    for (int item = 1; item <= 10; ++item) {
        SetLineSpeedIndex(ch, item);
        EXPECT_EQ(ch.LineSpeed, codes[item - 1]) << item;
        EXPECT_EQ(GetLineSpeedIndex(ch), item);
    }
    SetLineSpeedIndex(ch, 0);  // leaves the code unchanged
    EXPECT_EQ(ch.LineSpeed, 0x08);
    SetLineSpeedIndex(ch, 11);
    EXPECT_EQ(ch.LineSpeed, 0x08);
    // A code outside the table reads back as item 0.
    ch.LineSpeed = 0x0A;
    EXPECT_EQ(GetLineSpeedIndex(ch), 0);
}

TEST(XPortDef, PortNumbers)
{
    const std::string invalid = "Neplatné číslo portu!";
    const std::string reserved = "Porty 69, 80, 9999, <14000..14009>, 30704, 30718 jsou vyhrazeny!";
    struct Case {
        const char* text;
        int port;
        const std::string& message;
    };
    const std::string none;
    // Accepted ports are 0 to 65534. Text that does not read wholly as a number in that range gets
    // the invalid message. The listed reserved ports and 14000 to 14009 get the reserved message,
    // and both cases return -1.
    const Case cases[] = {
        {"  10001 ", 10001, none}, {"0", 0, none},        {"65534", 65534, none}, {"65535", -1, invalid},
        {"-1", -1, invalid},       {"", -1, invalid},     {"12a", -1, invalid},   {"99999999999999", -1, invalid},
        {"69", -1, reserved},      {"80", -1, reserved},  {"9999", -1, reserved}, {"14000", -1, reserved},
        {"14005", -1, reserved},   {"14009", -1, reserved}, {"14010", 14010, none}, {"30704", -1, reserved},
        {"30718", -1, reserved},
    };
    for (const auto& c : cases) {
        // Starting with a non-empty message shows that a valid port clears it.
        std::string message = "stale";
        EXPECT_EQ(CheckPortNumber(c.text, message), c.port) << c.text;
        EXPECT_EQ(message, c.message) << c.text;
    }
}

TEST(XPortDef, IdentificationTexts)
{
    TXPORT_FW_INFO info{};
    info.fw1 = 6;
    info.fw2 = 0x8F;  // the low nibble is not part of the version
    info.x = 'X';
    info.x_code = '5';
    // The version is fw1, a dot and the high nibble of fw2. The ID is the two characters x and
    // x_code.
    EXPECT_EQ(FWInfoVersion(info), "6.8");
    EXPECT_EQ(FWInfoID(info), "X5");

    TXPORT_FW_INFO_EXT ext{};
    // The bytes after the 0 at index 8 must not appear in the result.
    const uint8_t version[16] = {'V', '6', 0xC3, '.', '8', 0x80, '.', '1', 0, 'x'};
    std::memcpy(ext.version, version, 16);
    EXPECT_EQ(FWInfoExtVersion(ext), "V6.8.1");  // stops at 0, skips bytes of 128 and above
    // With no 0 in all 16 bytes, reading ends at the field's size instead of running into
    // web_pages_cnt, which holds a different letter.
    std::memset(ext.version, 'A', 16);
    ext.web_pages_cnt = 'B';
    EXPECT_EQ(FWInfoExtVersion(ext), std::string(16, 'A'));
}

namespace {

// Builds a zeroed configuration with at most 16 bytes of the text in device_type, so shorter texts
// are followed by zeros and longer ones are cut.
TXPORTConfiguration WithType(const std::string& bytes)
{
    TXPORTConfiguration c{};
    std::memcpy(c.Channel1.device_type, bytes.data(), std::min<std::size_t>(bytes.size(), 16));
    return c;
}

}  // namespace

TEST(XPortDef, DeviceTypeNames)
{
    struct Case {
        std::string stored;
        const char* name;
    };
    // Known short types map to full names. Any other readable text comes back as stored, and text
    // that is empty after trimming or does not decode gives an empty name.
    const Case cases[] = {
        {"BQ-100", "NBQ-100"}, {"BQ-200", "NBQ-200"}, {"MV-70", "PMV-70"}, {"MW-60", "PMX-60"},
        {"QS-16", "ZQS-16"},   {"QR-16", "ZQR-16"},   {"QR-4", "ZQR-4"},   {"QG-4", "ZQG-4"},
        {"NBQ-400", "NBQ-400"},
        {"bq-100", "bq-100"},                   // case-sensitive
        {" BQ-100\t", "NBQ-100"},               // trimmed before the look-up
        {"XBQ-100", "XBQ-100"},                 // whole text only
        {"TQV 500", "TQV 500"},                 // inner blanks stay
        {"", ""},                               // no type set
        {"\x01\x02", ""},                       // control characters only
        {"AB\xFF", ""},                         // undecodable
        {"M\xC3\xA9ric", "M\xC3\xA9ric"},       // UTF-8 decoded
        {"0123456789ABCDEF", "0123456789ABCDEF"},  // all 16 bytes
    };
    for (const auto& c : cases) EXPECT_EQ(GetDeviceTypeName(WithType(c.stored)), c.name) << c.stored;
    // The raw text skips the name look-up.
    EXPECT_EQ(GetRawDeviceTypeText(WithType("BQ-100")), "BQ-100");
}

TEST(XPortDef, DescriptionField)
{
    TXPORTConfiguration c{};
    // Filling the field with 0xEE first shows that writing an empty description zeros all 28
    // bytes.
    std::memset(c.Channel2.description, 0xEE, sizeof c.Channel2.description);

    SetConfigDescription(c, "");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(c.Channel2.description), 28), std::string(28, '\0'));

    // At most 27 bytes are kept, so byte 27 holds the terminating zero.
    SetConfigDescription(c, std::string(30, 'a'));
    EXPECT_EQ(ConfigDescription(c), std::string(27, 'a'));
    EXPECT_EQ(c.Channel2.description[27], 0);

    // "č" is two bytes: 26 ASCII letters leave room for one byte only, so the
    // character is left out instead of being cut in half.
    SetConfigDescription(c, std::string(26, 'a') + "\xC4\x8D");
    EXPECT_EQ(ConfigDescription(c), std::string(26, 'a'));
    EXPECT_EQ(c.Channel2.description[26], 0);
    SetConfigDescription(c, std::string(25, 'a') + "\xC4\x8D");
    EXPECT_EQ(ConfigDescription(c), std::string(25, 'a') + "\xC4\x8D");
    // Fourteen two-byte characters make 28 bytes. Only 27 fit, so the fourteenth is dropped whole.
    SetConfigDescription(c, "\xC4\x8D" "\xC4\x8D" "\xC4\x8D" "\xC4\x8D" "\xC4\x8D" "\xC4\x8D" "\xC4\x8D"
                            "\xC4\x8D" "\xC4\x8D" "\xC4\x8D" "\xC4\x8D" "\xC4\x8D" "\xC4\x8D" "\xC4\x8D");
    EXPECT_EQ(ConfigDescription(c).size(), 26u);  // thirteen whole characters

    // Reading trims blanks and padding, and takes only bytes 0..26.
    SetConfigDescription(c, "  Hala 3\t ");
    EXPECT_EQ(ConfigDescription(c), "Hala 3");
    std::memset(c.Channel2.description, 'b', 28);
    EXPECT_EQ(ConfigDescription(c), std::string(27, 'b'));
    // A character cut by another writer makes the field unreadable.
    std::memset(c.Channel2.description, 0, 28);
    std::memcpy(c.Channel2.description, "ok\xC4", 3);
    EXPECT_EQ(ConfigDescription(c), "");
}
