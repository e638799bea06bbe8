// Records, packet types and small helpers of the XPort module's UDP protocol.
//
// Every record is packed and laid out byte for byte as the module sends it.
// Multi-byte integers are little-endian, in_addr fields are in network order.
#pragma once

#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

static_assert(std::endian::native == std::endian::little,
              "the XPort records hold little-endian integers and are used in place");

constexpr uint16_t XPORT_UDP_PORT = 30718;

// Packet types (value of TXPORTPacket_Header::ptype).
constexpr uint8_t xptFWInfoRequest = 0xF6;
constexpr uint8_t xptFWInfoReply = 0xF7;
constexpr uint8_t xptFWInfoExtRequest = 0xF4;
constexpr uint8_t xptFWInfoExtReply = 0xF5;
constexpr uint8_t xptConfigRequest = 0xF8;
constexpr uint8_t xptConfigReply = 0xF9;
constexpr uint8_t xptConfigWrite = 0xFA;
constexpr uint8_t xptNetConfigWrite = 0xFD;
constexpr uint8_t xptConfigAck = 0xFB;
constexpr uint8_t xptIPSetup = 0xFC;

using TMACAddress = std::array<uint8_t, 6>;

#pragma pack(push, 1)

struct TXPORTPacket_Header {
    uint8_t dummy[3];
    uint8_t ptype;
};

struct TXPORT_FW_INFO {
    uint8_t dummy1[2];
    uint8_t fw2;  // minor version in the high nibble
    uint8_t fw1;  // major version
    uint8_t x;
    uint8_t x_code;
    uint8_t dummy[14];
    TMACAddress MAC;
};

struct TXPORTPacket_FW_INFO {
    TXPORTPacket_Header header;
    TXPORT_FW_INFO info;
};

struct TXPORT_FW_INFO_EXT {
    uint8_t dummy1[12];
    uint8_t version[16];
    uint8_t web_pages_cnt;
};

struct TXPORTPacket_FW_INFO_EXT {
    TXPORTPacket_Header header;
    TXPORT_FW_INFO_EXT info;
};

// The first 20 bytes are the same in both channels. Spelled out in each
// channel (not inherited) so the records stay standard-layout.
#define XPORT_CHANNEL_COMMON_FIELDS \
    uint8_t InterfaceMode;          \
    uint8_t LineSpeed;              \
    uint8_t FlowControl;            \
    uint8_t reserved1;              \
    uint16_t LocalPort;             \
    uint16_t RemotePort;            \
    in_addr RemoteIPAddr;           \
    uint8_t ConnectMode;            \
    uint8_t DisconnectMode;         \
    uint8_t DisconnectToutMin;      \
    uint8_t DisconnectToutSec;      \
    uint8_t TriggerChars[2];        \
    uint8_t FlushMode;              \
    uint8_t PackControl;

struct TXPORTChannel1Params {
    XPORT_CHANNEL_COMMON_FIELDS
    uint8_t reserved2[12];
    uint8_t device_type[16];
};

struct TXPORTChannel2Params {
    XPORT_CHANNEL_COMMON_FIELDS
    uint8_t description[28];
};

#undef XPORT_CHANNEL_COMMON_FIELDS

struct TXPORTConfiguration {
    in_addr IPAddress;
    uint8_t reserved1;
    uint8_t flags;
    uint8_t mask_bits_count;  // number of host bits: 8 is 255.255.255.0
    uint8_t reserved2;
    uint8_t telnet_password[4];
    in_addr GWAddress;
    TXPORTChannel1Params Channel1;
    TXPORTChannel2Params Channel2;
    uint8_t reserved3[8];
};

struct TXPORTPacket_Configuration {
    TXPORTPacket_Header header;
    TXPORTConfiguration config;
};

struct TXPORTPacket_IPSetup {
    TXPORTPacket_Header header;
    char tag[8];  // "IP-SETUP", no terminator
    uint8_t zero[2];
    uint8_t mac5;  // fifth byte of the target MAC
    uint8_t mac6;  // last byte of the target MAC
    in_addr ip;    // 0.0.0.0 lets the module obtain its address itself
};

#pragma pack(pop)

static_assert(sizeof(TXPORTPacket_Header) == 4);
static_assert(sizeof(TXPORT_FW_INFO) == 26);
static_assert(offsetof(TXPORT_FW_INFO, MAC) == 20);
static_assert(sizeof(TXPORTPacket_FW_INFO) == 30);
static_assert(offsetof(TXPORTPacket_FW_INFO, info) + offsetof(TXPORT_FW_INFO, MAC) == 24);
static_assert(sizeof(TXPORT_FW_INFO_EXT) == 29);
static_assert(offsetof(TXPORT_FW_INFO_EXT, version) == 12);
static_assert(sizeof(TXPORTPacket_FW_INFO_EXT) == 33);
static_assert(sizeof(TXPORTChannel1Params) == 48);
static_assert(sizeof(TXPORTChannel2Params) == 48);
static_assert(offsetof(TXPORTChannel1Params, LocalPort) == 4);
static_assert(offsetof(TXPORTChannel2Params, LocalPort) == 4);
static_assert(offsetof(TXPORTChannel1Params, RemoteIPAddr) == 8);
static_assert(offsetof(TXPORTChannel1Params, PackControl) == 19);
static_assert(offsetof(TXPORTChannel1Params, device_type) == 32);
static_assert(offsetof(TXPORTChannel2Params, description) == 20);
static_assert(sizeof(TXPORTConfiguration) == 120);
static_assert(offsetof(TXPORTConfiguration, mask_bits_count) == 6);
static_assert(offsetof(TXPORTConfiguration, telnet_password) == 8);
static_assert(offsetof(TXPORTConfiguration, GWAddress) == 12);
static_assert(offsetof(TXPORTConfiguration, Channel1) == 16);  // InterfaceMode is byte 16
static_assert(offsetof(TXPORTConfiguration, Channel1) + offsetof(TXPORTChannel1Params, device_type) == 48);
static_assert(offsetof(TXPORTConfiguration, Channel2) == 64);
static_assert(offsetof(TXPORTConfiguration, Channel2) + offsetof(TXPORTChannel2Params, LocalPort) == 68);
static_assert(offsetof(TXPORTConfiguration, Channel2) + offsetof(TXPORTChannel2Params, description) == 84);
static_assert(offsetof(TXPORTConfiguration, reserved3) == 112);
static_assert(sizeof(TXPORTPacket_Configuration) == 124);
static_assert(sizeof(TXPORTPacket_IPSetup) == 20);
static_assert(offsetof(TXPORTPacket_IPSetup, mac5) == 14);
static_assert(offsetof(TXPORTPacket_IPSetup, ip) == 16);

// ---- Packets ----------------------------------------------------------------

// Smallest length a received packet of this type must have; 0 for types that
// only the system sends.
std::size_t XPortMinPacketSize(uint8_t ptype);

// The packet type of a received datagram, or nothing when the datagram is too
// short for its type or its first three bytes are not zero.
std::optional<uint8_t> XPortPacketType(std::span<const uint8_t> datagram);

// Requests, each exactly as long as the module expects, unnamed bytes zero.
std::vector<uint8_t> MakeXPortRequest(uint8_t ptype);  // F6, F4, F8: header only
std::vector<uint8_t> MakeConfigWritePacket(uint8_t ptype, const TXPORTConfiguration& config);  // FA, FD
std::vector<uint8_t> MakeIPSetupPacket(const TMACAddress& mac, in_addr ip);

// Reads a record out of a datagram that XPortPacketType accepted; the caller
// has checked that it is long enough. Bytes beyond the record are ignored.
template <typename TPacket>
TPacket ReadXPortPacket(std::span<const uint8_t> datagram)
{
    TPacket packet{};
    std::memcpy(&packet, datagram.data(), std::min(datagram.size(), sizeof packet));
    return packet;
}

// Replies as the module builds them (used by the device simulator).
std::vector<uint8_t> MakeFWInfoReply(const TXPORT_FW_INFO& info);
std::vector<uint8_t> MakeFWInfoExtReply(const TXPORT_FW_INFO_EXT& info);
std::vector<uint8_t> MakeConfigReply(const TXPORTConfiguration& config);

// ---- Addresses --------------------------------------------------------------

std::string MACToStr(const TMACAddress& mac);
bool StrToMAC(std::string_view text, TMACAddress& mac);
bool SameMAC(const TMACAddress& a, const TMACAddress& b);
bool SameMACStr(std::string_view a, std::string_view b);

bool IsValidIPStr(std::string_view text);
// A text that passes IsValidIPStr converts to the address a person reads
// in it, each part decimal (leading zeros allowed). Any other text converts
// as BSD inet_addr does, which is all ones (255.255.255.255) for an empty or
// unconvertible text; some callers rely on that.
bool StrToIP(std::string_view text, in_addr& ip);
bool SameIPStr(std::string_view a, std::string_view b);
std::string IPToStr(in_addr ip);
std::string HostIPToStr(uint32_t hostOrderIP);  // first octet most significant
std::string MaskBitsToStr(unsigned hostBits);
unsigned MaskStrToBits(std::string_view text);

// ---- I/F Mode, line speed, ports ------------------------------------------

int GetInterfaceProtocol(uint8_t interfaceMode);  // item 0..3
int GetInterfaceParity(uint8_t interfaceMode);    // item 0..3
uint8_t SetInterfaceProtocol(uint8_t interfaceMode, int item);
uint8_t SetInterfaceParity(uint8_t interfaceMode, int item);
uint8_t MakeInterfaceMode(int parityItem, int protocolItem);

// Baud rate items 1..10 and their LineSpeed codes.
inline constexpr std::array<unsigned, 10> XPortBaudRates{300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr std::array<uint8_t, 10> XPortLineSpeedCodes{0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x09, 0x08};
int GetLineSpeedIndex(uint8_t lineSpeedCode);  // item 0..10
uint8_t SetLineSpeedIndex(uint8_t lineSpeedCode, int item);
template <typename TChannel>
int GetLineSpeedIndex(const TChannel& channel)
{
    return GetLineSpeedIndex(channel.LineSpeed);
}
template <typename TChannel>
void SetLineSpeedIndex(TChannel& channel, int item)
{
    channel.LineSpeed = SetLineSpeedIndex(channel.LineSpeed, item);
}

// Port text of a setup field -> port number, or -1 with a message for the user.
int CheckPortNumber(std::string_view text, std::string& message);

// ---- Texts of the records -----------------------------------------------------

std::string FWInfoVersion(const TXPORT_FW_INFO& info);  // "xVer", e.g. "6.8"
std::string FWInfoID(const TXPORT_FW_INFO& info);       // "xID", e.g. "X5"
std::string FWInfoExtVersion(const TXPORT_FW_INFO_EXT& info);
std::string ConfigDescription(const TXPORTConfiguration& config);
// Stores at most 27 bytes of the UTF-8 text, never a partial character.
void SetConfigDescription(TXPORTConfiguration& config, std::string_view utf8Text);
std::string GetDeviceTypeName(const TXPORTConfiguration& config);
// The stored type text without expanding legacy short forms.
std::string GetRawDeviceTypeText(const TXPORTConfiguration& config);

// A record counts as read from a device when its first I/F Mode is set.
inline bool IsConfigLoaded(const TXPORTConfiguration& config) { return config.Channel1.InterfaceMode != 0; }
