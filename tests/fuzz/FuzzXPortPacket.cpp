// Feeds arbitrary datagrams and texts to everything that reads outside input
// of the XPort protocol: the packet check, the records and their text fields,
// and the address, MAC and port parsers used on user input.
#include "xport/XPortDef.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const std::span<const uint8_t> datagram(data, size);
    if (const auto type = XPortPacketType(datagram)) {
        switch (*type) {
        case xptFWInfoReply: {
            const auto p = ReadXPortPacket<TXPORTPacket_FW_INFO>(datagram);
            (void)FWInfoVersion(p.info);
            (void)FWInfoID(p.info);
            (void)MACToStr(p.info.MAC);
            break;
        }
        case xptFWInfoExtReply:
            (void)FWInfoExtVersion(ReadXPortPacket<TXPORTPacket_FW_INFO_EXT>(datagram).info);
            break;
        case xptConfigReply: {
            TXPORTConfiguration c = ReadXPortPacket<TXPORTPacket_Configuration>(datagram).config;
            (void)GetDeviceTypeName(c);
            const std::string description = ConfigDescription(c);
            SetConfigDescription(c, description);
            if (ConfigDescription(c) != description) __builtin_trap();  // a read text must survive a write
            (void)GetLineSpeedIndex(c.Channel1);
            (void)GetInterfaceProtocol(c.Channel1.InterfaceMode);
            (void)MaskBitsToStr(c.mask_bits_count);
            break;
        }
        default: break;
        }
    }

    const std::string text(reinterpret_cast<const char*>(data), size);
    in_addr ip;
    if (StrToIP(text, ip)) (void)IPToStr(ip);
    (void)MaskStrToBits(text);
    TMACAddress mac;
    if (StrToMAC(text, mac)) (void)MACToStr(mac);
    std::string message;
    (void)CheckPortNumber(text, message);
    TXPORTConfiguration c{};
    SetConfigDescription(c, text);
    (void)ConfigDescription(c);
    return 0;
}
