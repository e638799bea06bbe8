// Packets written out by hand, byte by byte, from the module's wire layout.
// They are compared with what the code builds and parsed back, so a layout
// mistake cannot hide behind code that both writes and reads it.
#include "xport/XPortDef.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The MAC expected at packet offset 24 of the identification reply.
const TMACAddress kMac{0x00, 0x20, 0x4A, 0xA1, 0x44, 0xB3};

// Converts dotted text to a network-order address with inet_pton.
in_addr Ip(const char* text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a;
}

// A configuration reply with a known value in every named field.
const Bytes kConfigReply = {
    0x00, 0x00, 0x00, 0xF9,                          // header
    0xC0, 0xA8, 0x01, 0x32,                          // 0   IPAddress 192.168.1.50
    0x11, 0x22, 0x08, 0x33,                          // 4   reserved1, flags, mask bits 8, reserved2
    0xDE, 0xAD, 0xBE, 0xEF,                          // 8   telnet_password
    0xC0, 0xA8, 0x01, 0x01,                          // 12  GWAddress 192.168.1.1
    0x4C, 0x02, 0x00, 0x00,                          // 16  Channel1: I/F Mode, LineSpeed 9600, flow, reserved
    0x11, 0x27, 0x00, 0x00,                          // 20  LocalPort 10001, RemotePort 0
    0x00, 0x00, 0x00, 0x00,                          // 24  RemoteIPAddr
    0xC0, 0x01, 0x02, 0x03,                          // 28  Connect, Disconnect, ToutMin, ToutSec
    0x0D, 0x0A, 0x05, 0x06,                          // 32  TriggerChars, FlushMode, PackControl
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              // 36  reserved2
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              //
    0x4E, 0x42, 0x51, 0x2D, 0x31, 0x30, 0x30, 0x00,  // 48  device_type "NBQ-100"
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x7F, 0x08, 0x02, 0x00,                          // 64  Channel2: I/F Mode, LineSpeed 115200, flow, reserved
    0x12, 0x27, 0x90, 0x1F,                          // 68  LocalPort 10002, RemotePort 8080
    0x0A, 0x00, 0x00, 0x09,                          // 72  RemoteIPAddr 10.0.0.9
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 76  modes, trigger, flush, pack
    0x48, 0x61, 0x6C, 0x61, 0x20, 0x33, 0x00, 0x00,  // 84  description "Hala 3"
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00,                          //
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 112 reserved3
};

// The same record built field by field.
TXPORTConfiguration KnownConfig()
{
    // Starting from a zeroed record makes each field not set here, such as Channel1's FlowControl
    // and RemoteIPAddr, match the zero bytes of kConfigReply.
    TXPORTConfiguration c{};
    c.IPAddress = Ip("192.168.1.50");
    c.reserved1 = 0x11;
    c.flags = 0x22;
    c.mask_bits_count = 8;
    c.reserved2 = 0x33;
    const uint8_t password[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    std::memcpy(c.telnet_password, password, 4);
    c.GWAddress = Ip("192.168.1.1");
    c.Channel1.InterfaceMode = 0x4C;
    // Item 6 stores code 0x02, the byte at record offset 17.
    SetLineSpeedIndex(c.Channel1, 6);  // 9600
    // 10001 is 0x2711, written low byte first as 0x11 0x27.
    c.Channel1.LocalPort = 10001;
    c.Channel1.ConnectMode = 0xC0;
    c.Channel1.DisconnectMode = 0x01;
    c.Channel1.DisconnectToutMin = 0x02;
    c.Channel1.DisconnectToutSec = 0x03;
    c.Channel1.TriggerChars[0] = 0x0D;
    c.Channel1.TriggerChars[1] = 0x0A;
    c.Channel1.FlushMode = 0x05;
    c.Channel1.PackControl = 0x06;
    std::memcpy(c.Channel1.device_type, "NBQ-100", 7);
    // Protocol 3 and parity 3 give 0x7F, the byte at record offset 64.
    c.Channel2.InterfaceMode = MakeInterfaceMode(3, 3);
    // Item 10 stores code 0x08.
    SetLineSpeedIndex(c.Channel2, 10);  // 115200
    c.Channel2.FlowControl = 0x02;
    c.Channel2.LocalPort = 10002;
    // 8080 is 0x1F90, which appears as 0x90 0x1F.
    c.Channel2.RemotePort = 8080;
    c.Channel2.RemoteIPAddr = Ip("10.0.0.9");
    // The rest of the 28-byte field stays zero, as the packet expects.
    SetConfigDescription(c, "Hala 3");
    // Values 1 to 8 fill the record's last eight bytes, offsets 112 to 119.
    for (uint8_t i = 0; i < 8; ++i) c.reserved3[i] = i + 1;
    return c;
}

}  // namespace

TEST(XPortGolden, RequestsAreHeaderOnly)
{
    // A request is only the 4-byte header: three zero bytes, then the packet type.
    EXPECT_EQ(MakeXPortRequest(xptFWInfoRequest), (Bytes{0x00, 0x00, 0x00, 0xF6}));
    EXPECT_EQ(MakeXPortRequest(xptConfigRequest), (Bytes{0x00, 0x00, 0x00, 0xF8}));
    EXPECT_EQ(MakeXPortRequest(xptFWInfoExtRequest), (Bytes{0x00, 0x00, 0x00, 0xF4}));
}

TEST(XPortGolden, IdentificationReply)
{
    // 30 bytes: the header, six identification bytes, fourteen zero bytes and the 6-byte MAC.
    const Bytes f7 = {
        0x00, 0x00, 0x00, 0xF7,              // header
        0x00, 0x00, 0x80, 0x06, 0x58, 0x35,  // dummy1, fw2 (minor 8), fw1 6, 'X', '5'
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x20, 0x4A, 0xA1, 0x44, 0xB3,  // MAC at packet offset 24
    };
    ASSERT_EQ(f7.size(), 30u);

    TXPORT_FW_INFO info{};
    info.fw1 = 6;
    // 0x80 has high nibble 8, which reads back as the minor version.
    info.fw2 = 0x80;
    info.x = 'X';
    info.x_code = '5';
    info.MAC = kMac;
    EXPECT_EQ(MakeFWInfoReply(info), f7);

    ASSERT_EQ(XPortPacketType(f7), xptFWInfoReply);
    const auto parsed = ReadXPortPacket<TXPORTPacket_FW_INFO>(f7);
    EXPECT_EQ(FWInfoVersion(parsed.info), "6.8");
    EXPECT_EQ(FWInfoID(parsed.info), "X5");
    EXPECT_EQ(MACToStr(parsed.info.MAC), "00-20-4A-A1-44-B3");
}

TEST(XPortGolden, ConfigurationReplyBuildsAndParses)
{
    // 124 bytes: the 4-byte header and a 120-byte record ending with reserved3 at offset 112.
    ASSERT_EQ(kConfigReply.size(), 124u);
    EXPECT_EQ(MakeConfigReply(KnownConfig()), kConfigReply);

    ASSERT_EQ(XPortPacketType(kConfigReply), xptConfigReply);
    const TXPORTConfiguration c = ReadXPortPacket<TXPORTPacket_Configuration>(kConfigReply).config;
    EXPECT_EQ(IPToStr(c.IPAddress), "192.168.1.50");
    EXPECT_EQ(MaskBitsToStr(c.mask_bits_count), "255.255.255.0");
    EXPECT_EQ(IPToStr(c.GWAddress), "192.168.1.1");
    EXPECT_TRUE(IsConfigLoaded(c));
    EXPECT_EQ(GetInterfaceProtocol(c.Channel1.InterfaceMode), 1);
    EXPECT_EQ(GetInterfaceParity(c.Channel1.InterfaceMode), 1);
    EXPECT_EQ(GetLineSpeedIndex(c.Channel1), 6);
    EXPECT_EQ(c.Channel1.LocalPort, 10001);
    EXPECT_EQ(GetDeviceTypeName(c), "NBQ-100");
    EXPECT_EQ(GetInterfaceProtocol(c.Channel2.InterfaceMode), 3);
    EXPECT_EQ(GetInterfaceParity(c.Channel2.InterfaceMode), 3);
    EXPECT_EQ(GetLineSpeedIndex(c.Channel2), 10);
    EXPECT_EQ(c.Channel2.LocalPort, 10002);
    EXPECT_EQ(c.Channel2.RemotePort, 8080);
    EXPECT_EQ(IPToStr(c.Channel2.RemoteIPAddr), "10.0.0.9");
    EXPECT_EQ(ConfigDescription(c), "Hala 3");
}

TEST(XPortGolden, AbsoluteOffsetsOfTheRecord)
{
    // Record offset n is packet offset n + 4.
    TXPORTConfiguration c{};
    // device_type and description are marked at their first and last bytes, so both the start and
    // the length of each field are checked.
    c.Channel1.InterfaceMode = 0xAB;
    c.Channel1.device_type[0] = 'A';
    c.Channel1.device_type[15] = 'Z';
    c.Channel2.LocalPort = 0x1234;
    c.Channel2.description[0] = 'd';
    c.Channel2.description[27] = 'e';
    const Bytes p = MakeConfigReply(c);
    EXPECT_EQ(p[4 + 16], 0xAB);
    EXPECT_EQ(p[4 + 48], 'A');
    EXPECT_EQ(p[4 + 63], 'Z');
    // The port is stored low byte first, so 0x1234 puts 0x34 at offset 68 and 0x12 at 69.
    EXPECT_EQ(p[4 + 68], 0x34);
    EXPECT_EQ(p[4 + 69], 0x12);
    EXPECT_EQ(p[4 + 84], 'd');
    // 84 + 27 = 111 is the last byte of the 28-byte description.
    EXPECT_EQ(p[4 + 111], 'e');
}

TEST(XPortGolden, ConfigurationWrites)
{
    // Both write packets equal the configuration reply except for the type byte at index 3.
    Bytes fa = kConfigReply;
    fa[3] = 0xFA;
    EXPECT_EQ(MakeConfigWritePacket(xptConfigWrite, KnownConfig()), fa);
    Bytes fd = kConfigReply;
    fd[3] = 0xFD;
    EXPECT_EQ(MakeConfigWritePacket(xptNetConfigWrite, KnownConfig()), fd);
}

TEST(XPortGolden, IPSetupCarriesOnlyTheLastTwoMacBytes)
{
    // Offsets: the text at 4, two zero bytes at 12, the MAC tail at 14 and the address at 16.
    const Bytes ipSetup = {
        0x00, 0x00, 0x00, 0xFC,                          // header
        0x49, 0x50, 0x2D, 0x53, 0x45, 0x54, 0x55, 0x50,  // "IP-SETUP"
        0x00, 0x00,                                      //
        0x44, 0xB3,                                      // MAC bytes 5 and 6
        0xC0, 0xA8, 0x01, 0x32,                          // 192.168.1.50
    };
    EXPECT_EQ(MakeIPSetupPacket(kMac, Ip("192.168.1.50")), ipSetup);

    const Bytes automatic = MakeIPSetupPacket(kMac, Ip("0.0.0.0"));
    EXPECT_EQ(Bytes(automatic.begin() + 16, automatic.end()), (Bytes{0, 0, 0, 0}));
}

TEST(XPortGolden, RepliesAreAcceptedByMinimumLengthAndZeroHeader)
{
    // A zeroed identification reply is 30 bytes long, its minimum accepted length.
    Bytes f7 = MakeFWInfoReply(TXPORT_FW_INFO{});
    EXPECT_EQ(XPortPacketType(f7), xptFWInfoReply);

    Bytes shortReply(f7.begin(), f7.end() - 1);  // 29 bytes
    EXPECT_EQ(XPortPacketType(shortReply), std::nullopt);

    Bytes longReply = f7;
    longReply.resize(40, 0xEE);  // extra bytes are ignored
    ASSERT_EQ(XPortPacketType(longReply), xptFWInfoReply);
    TXPORT_FW_INFO info{};
    info.MAC = kMac;
    // A MAC made of known bytes shows that the reader takes it from the first 30 bytes despite the
    // 0xEE tail.
    longReply = MakeFWInfoReply(info);
    longReply.resize(40, 0xEE);
    EXPECT_EQ(ReadXPortPacket<TXPORTPacket_FW_INFO>(longReply).info.MAC, kMac);

    // Each of the three leading header bytes must be zero for any type to be recognised.
    for (int i = 0; i < 3; ++i) {
        Bytes foreign = f7;
        foreign[i] = 1;
        EXPECT_EQ(XPortPacketType(foreign), std::nullopt) << "non-zero header byte " << i;
    }

    Bytes config = kConfigReply;
    config.pop_back();  // 123 bytes
    EXPECT_EQ(XPortPacketType(config), std::nullopt);
    // The acknowledgement type is accepted as a bare 4-byte header, while fewer than four bytes
    // give no type.
    EXPECT_EQ(XPortPacketType(Bytes{0, 0, 0, 0xFB}), xptConfigAck);
    EXPECT_EQ(XPortPacketType(Bytes{0, 0, 0}), std::nullopt);
    EXPECT_EQ(XPortPacketType(Bytes{0, 0, 0, 0x42}), std::nullopt);  // unknown type
}
