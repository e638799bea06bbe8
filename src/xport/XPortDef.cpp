/*
 * Builds and checks the datagrams of the XPort UDP protocol and converts the fields of its packed
 * records to and from text. A received datagram passes XPortPacketType, which sizes it with
 * XPortMinPacketSize, before a record is read from it. Outgoing packets are value-initialised
 * packed structs that PacketBytes copies byte for byte. The address, mask, I/F Mode, line-speed
 * and port helpers translate between stored bytes and the text of setup fields, and the text
 * helpers decode zero-padded UTF-8 fields.
 */
#include "xport/XPortDef.h"

#include "xport/Utf8Text.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdio>

// ---- Packets ----------------------------------------------------------------

std::size_t XPortMinPacketSize(uint8_t ptype)
{
    switch (ptype) {
    case xptFWInfoReply: return sizeof(TXPORTPacket_FW_INFO);
    case xptFWInfoExtReply: return sizeof(TXPORTPacket_FW_INFO_EXT);
    case xptConfigReply:
    case xptConfigWrite:
    case xptNetConfigWrite: return sizeof(TXPORTPacket_Configuration);
    case xptFWInfoRequest:
    case xptFWInfoExtRequest:
    case xptConfigRequest:
    case xptConfigAck: return sizeof(TXPORTPacket_Header);
    case xptIPSetup: return sizeof(TXPORTPacket_IPSetup);
    // Unlisted types give 0, which XPortPacketType treats as an unknown type and rejects.
    default: return 0;
    }
}

std::optional<uint8_t> XPortPacketType(std::span<const uint8_t> datagram)
{
    if (datagram.size() < sizeof(TXPORTPacket_Header)) return std::nullopt;
    if (datagram[0] != 0 || datagram[1] != 0 || datagram[2] != 0) return std::nullopt;
    const uint8_t ptype = datagram[3];
    const std::size_t minSize = XPortMinPacketSize(ptype);
    // Example: a 20-byte datagram of type 0xF7 is refused, because a firmware-info reply needs 30
    // bytes.
    if (minSize == 0 || datagram.size() < minSize) return std::nullopt;
    return ptype;
}

namespace {

template <typename TPacket>
std::vector<uint8_t> PacketBytes(const TPacket& packet)
{
    // The records are packed with no padding, as the header's static_asserts check, so sizeof is
    // the wire length and the copy is the datagram as sent.
    const auto* p = reinterpret_cast<const uint8_t*>(&packet);
    return {p, p + sizeof packet};
}

}  // namespace

std::vector<uint8_t> MakeXPortRequest(uint8_t ptype)
{
    // Value-initialisation leaves the three leading header bytes zero, which XPortPacketType
    // requires on the receiving side.
    TXPORTPacket_Header header{};
    header.ptype = ptype;
    return PacketBytes(header);
}

std::vector<uint8_t> MakeConfigWritePacket(uint8_t ptype, const TXPORTConfiguration& config)
{
    TXPORTPacket_Configuration packet{};
    packet.header.ptype = ptype;
    packet.config = config;
    return PacketBytes(packet);
}

std::vector<uint8_t> MakeIPSetupPacket(const TMACAddress& mac, in_addr ip)
{
    TXPORTPacket_IPSetup packet{};
    packet.header.ptype = xptIPSetup;
    // The tag fills all eight bytes and carries no terminator.
    std::memcpy(packet.tag, "IP-SETUP", sizeof packet.tag);
    packet.mac5 = mac[4];
    packet.mac6 = mac[5];
    packet.ip = ip;
    return PacketBytes(packet);
}

std::vector<uint8_t> MakeFWInfoReply(const TXPORT_FW_INFO& info)
{
    TXPORTPacket_FW_INFO packet{};
    packet.header.ptype = xptFWInfoReply;
    packet.info = info;
    return PacketBytes(packet);
}

std::vector<uint8_t> MakeFWInfoExtReply(const TXPORT_FW_INFO_EXT& info)
{
    TXPORTPacket_FW_INFO_EXT packet{};
    packet.header.ptype = xptFWInfoExtReply;
    packet.info = info;
    return PacketBytes(packet);
}

std::vector<uint8_t> MakeConfigReply(const TXPORTConfiguration& config)
{
    return MakeConfigWritePacket(xptConfigReply, config);
}

// ---- Addresses --------------------------------------------------------------

std::string MACToStr(const TMACAddress& mac)
{
    // Six two-digit groups and five dashes take 17 characters plus the terminator, e.g.
    // 0A-1B-2C-3D-4E-5F.
    char text[18];
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

namespace {

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool StrToMAC(std::string_view text, TMACAddress& mac)
{
    // Separators of any kind are dropped; the first twelve hex digits count.
    TMACAddress bytes{};
    std::size_t digits = 0;
    for (char c : text) {
        const int v = HexDigitValue(c);
        // Every non-hex character is skipped, so 0A:1B:2C:3D:4E:5F and 0a1b2c3d4e5f give the same
        // address.
        if (v < 0) continue;
        if (digits == 12) break;
        // The first digit of a pair is shifted into the high nibble when the second arrives, so A
        // then B give 0xAB.
        bytes[digits / 2] = static_cast<uint8_t>((bytes[digits / 2] << 4) | v);
        ++digits;
    }
    if (digits < 12) {
        // On failure the output is zeroed rather than left partly filled.
        mac = TMACAddress{};
        return false;
    }
    mac = bytes;
    return true;
}

bool SameMAC(const TMACAddress& a, const TMACAddress& b) { return a == b; }

bool SameMACStr(std::string_view a, std::string_view b)
{
    TMACAddress ma, mb;
    // Two texts that both fail to parse never compare as the same.
    return StrToMAC(a, ma) && StrToMAC(b, mb) && SameMAC(ma, mb);
}

bool IsValidIPStr(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && text[i] == '.') return false;

    int dots = 0;
    unsigned value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            value = std::min(value * 10 + unsigned(c - '0'), 1000u);  // saturates; only < 256 matters
        } else if (c == '.') {
            ++dots;
            if (dots > 3 || value >= 256) return false;
            // Each dot needs a part below 256 before it and a digit after it, which rejects
            // 1..2.3.4 and a trailing dot.
            if (i + 1 >= text.size() || text[i + 1] < '0' || text[i + 1] > '9') return false;
            value = 0;
        } else {
            // Any other character ends the address, and only spaces may follow it.
            std::size_t rest = i + 1;
            while (rest < text.size() && text[rest] == ' ') ++rest;
            if (rest < text.size()) return false;
            break;
        }
    }
    return dots == 3 && value < 256;
}

bool StrToIP(std::string_view text, in_addr& ip)
{
    if (!IsValidIPStr(text)) {
        // The address does not depend on the flag: BSD's conversion, which
        // gives all ones for what it cannot read. It does not skip leading
        // blanks itself.
        const std::size_t start = std::min(text.find_first_not_of(' '), text.size());
        ip.s_addr = ::inet_addr(std::string(text.substr(start)).c_str());
        return false;
    }
    // Every part is decimal as a person reads it: inet_addr would take a
    // leading zero as octal and move "192.168.1.050" to .40.
    uint32_t address = 0;
    unsigned part = 0;
    for (const char c : text.substr(text.find_first_not_of(' '))) {
        if (c >= '0' && c <= '9') {
            part = part * 10 + unsigned(c - '0');  // below 256 (checked above), no overflow
        } else if (c == '.') {
            address = (address << 8) | part;
            part = 0;
        } else {
            break;  // the blanks or the one character the check lets follow
        }
    }
    // The address is assembled in host order and then converted to the network order that in_addr
    // holds.
    ip.s_addr = htonl((address << 8) | part);
    return true;
}

bool SameIPStr(std::string_view a, std::string_view b)
{
    in_addr ia, ib;
    const bool va = StrToIP(a, ia);
    const bool vb = StrToIP(b, ib);
    return va && vb && ia.s_addr == ib.s_addr;
}

std::string IPToStr(in_addr ip)
{
    return HostIPToStr(ntohl(ip.s_addr));
}

std::string HostIPToStr(uint32_t hostOrderIP)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (hostOrderIP >> 24) & 0xFF, (hostOrderIP >> 16) & 0xFF,
                  (hostOrderIP >> 8) & 0xFF, hostOrderIP & 0xFF);
    return text;
}

std::string MaskBitsToStr(unsigned hostBits)
{
    // hostBits counts zero bits from the right: 8 gives 0xFFFFFF00, which is 255.255.255.0. The
    // modulo keeps the shift below 32.
    return HostIPToStr(0xFFFFFFFFu << (hostBits % 32));
}

unsigned MaskStrToBits(std::string_view text)
{
    in_addr mask;
    if (!StrToIP(text, mask)) return 0;
    const uint32_t m = ntohl(mask.s_addr);
    if (m == 0) return 32;
    return static_cast<unsigned>(std::countr_zero(m));
}

// ---- I/F Mode, line speed, ports ------------------------------------------

namespace {

// Two-bit field codes of items 1..3; code 10 has no item.
constexpr uint8_t kFieldCodes[3] = {0b00, 0b01, 0b11};

int FieldItem(uint8_t interfaceMode, int shift)
{
    // Code 0b10 matches no item, so the loop falls through and 0 is returned.
    const uint8_t code = (interfaceMode >> shift) & 0b11;
    for (int item = 1; item <= 3; ++item)
        if (kFieldCodes[item - 1] == code) return item;
    return 0;
}

uint8_t SetFieldItem(uint8_t interfaceMode, int shift, int item)
{
    if (item < 1 || item > 3) return interfaceMode;
    // Only the two bits of the field change; the rest of the mode byte is kept.
    const uint8_t cleared = interfaceMode & ~(0b11 << shift);
    return static_cast<uint8_t>(cleared | (kFieldCodes[item - 1] << shift));
}

// The protocol field is bits 0-1 and the parity field is bits 4-5 of the I/F Mode byte.
constexpr int kProtocolShift = 0;
constexpr int kParityShift = 4;

}  // namespace

int GetInterfaceProtocol(uint8_t interfaceMode) { return FieldItem(interfaceMode, kProtocolShift); }
int GetInterfaceParity(uint8_t interfaceMode) { return FieldItem(interfaceMode, kParityShift); }
uint8_t SetInterfaceProtocol(uint8_t interfaceMode, int item) { return SetFieldItem(interfaceMode, kProtocolShift, item); }
uint8_t SetInterfaceParity(uint8_t interfaceMode, int item) { return SetFieldItem(interfaceMode, kParityShift, item); }

uint8_t MakeInterfaceMode(int parityItem, int protocolItem)
{
    // The base bytes differ only in bits 4-5: 0x4C holds code 00 (item 1), 0x5C code 01 (item 2)
    // and 0x7C code 11 (item 3). Any other parityItem gives item 1.
    uint8_t mode = parityItem == 2 ? 0x5C : parityItem == 3 ? 0x7C : 0x4C;
    // The protocol bits of every base are zero, so OR-ing 0x01 or 0x03 sets code 01 or 11, and any
    // other protocolItem leaves item 1.
    if (protocolItem == 2) mode |= 0x01;
    else if (protocolItem == 3) mode |= 0x03;
    return mode;
}

int GetLineSpeedIndex(uint8_t lineSpeedCode)
{
    for (std::size_t i = 0; i < XPortLineSpeedCodes.size(); ++i)
        if (XPortLineSpeedCodes[i] == lineSpeedCode) return static_cast<int>(i) + 1;
    return 0;
}

uint8_t SetLineSpeedIndex(uint8_t lineSpeedCode, int item)
{
    // An item outside the table keeps the current code.
    if (item >= 1 && item <= static_cast<int>(XPortLineSpeedCodes.size())) return XPortLineSpeedCodes[item - 1];
    return lineSpeedCode;
}

int CheckPortNumber(std::string_view text, std::string& message)
{
    const std::string trimmed = TrimControlAndBlanks(text);
    std::string_view digits = trimmed;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    long long value = -1;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be digits, so 80a, an empty text and a value too big for long long all
    // fail. A leading minus parses but falls below zero.
    const bool converted = ec == std::errc() && end == digits.data() + digits.size() && !digits.empty();
    if (!converted || value < 0 || value > 65534) {
        message = "Neplatné číslo portu!";
        return -1;
    }
    if (value == 69 || value == 80 || value == 9999 || (value >= 14000 && value <= 14009) || value == 30704 ||
        value == 30718) {
        message = "Porty 69, 80, 9999, <14000..14009>, 30704, 30718 jsou vyhrazeny!";
        return -1;
    }
    // On success the message is emptied, so text left from an earlier failure does not remain.
    message.clear();
    return static_cast<int>(value);
}

// ---- Texts of the records -----------------------------------------------------

std::string FWInfoVersion(const TXPORT_FW_INFO& info)
{
    char text[8];
    // Example: fw1 = 6 and fw2 = 0x80 give 6.8, and the low nibble of fw2 is dropped. The longest
    // possible text, 255.15, fits in 8 bytes.
    std::snprintf(text, sizeof text, "%u.%u", unsigned(info.fw1), unsigned(info.fw2 >> 4));
    return text;
}

std::string FWInfoID(const TXPORT_FW_INFO& info)
{
    return {static_cast<char>(info.x), static_cast<char>(info.x_code)};
}

std::string FWInfoExtVersion(const TXPORT_FW_INFO_EXT& info)
{
    std::string text;
    for (uint8_t b : info.version) {
        // The text ends at the first zero byte or after all 16 bytes, and bytes of 128 and above
        // are left out.
        if (b == 0) break;
        if (b < 128) text += static_cast<char>(b);
    }
    return text;
}

namespace {

// Decodes a UTF-8 field; undecodable bytes give the empty text.
std::string ReadTextField(const uint8_t* bytes, std::size_t size)
{
    const std::string_view raw(reinterpret_cast<const char*>(bytes), size);
    // One invalid byte anywhere empties the whole field, not only the bad part.
    if (!IsValidUtf8(raw)) return {};
    // Trimming also strips the zero padding after the text, because zero is below 0x20.
    return TrimControlAndBlanks(raw);
}

// The last of the 28 bytes is never read or written here, so after SetConfigDescription it stays
// zero.
constexpr std::size_t kDescriptionTextBytes = sizeof(TXPORTChannel2Params::description) - 1;

}  // namespace

std::string ConfigDescription(const TXPORTConfiguration& config)
{
    return ReadTextField(config.Channel2.description, kDescriptionTextBytes);
}

void SetConfigDescription(TXPORTConfiguration& config, std::string_view utf8Text)
{
    // Cutting inside a character would make the whole field undecodable.
    std::memset(config.Channel2.description, 0, sizeof config.Channel2.description);
    // The field was cleared first, so the bytes after a shorter text are zero and nothing of the
    // old text remains. Example: a 30-byte text whose 27th byte starts a two-byte character stores
    // 26 bytes.
    const std::size_t n = Utf8PrefixLength(utf8Text, kDescriptionTextBytes);
    std::memcpy(config.Channel2.description, utf8Text.data(), n);
}

std::string GetRawDeviceTypeText(const TXPORTConfiguration& config)
{
    // All 16 bytes are read, and the trailing zeros are trimmed away.
    return ReadTextField(config.Channel1.device_type, sizeof config.Channel1.device_type);
}

std::string GetDeviceTypeName(const TXPORTConfiguration& config)
{
    struct ShortForm {
        std::string_view stored, name;
    };
    static constexpr ShortForm kLegacy[] = {
        {"BQ-100", "NBQ-100"}, {"BQ-200", "NBQ-200"}, {"MV-70", "PMV-70"}, {"MW-60", "PMX-60"},
        {"QS-16", "ZQS-16"},   {"QR-16", "ZQR-16"},   {"QR-4", "ZQR-4"},   {"QG-4", "ZQG-4"},
    };
    std::string text = GetRawDeviceTypeText(config);
    for (const auto& form : kLegacy)
        if (text == form.stored) return std::string(form.name);
    return text;
}
