// Feeds arbitrary bytes, in reads of arbitrary sizes (each read's size is the
// byte before it), through the Telnet session's input guard into libtelnet,
// as the session does: libtelnet never starts inflating and never overflows
// its subnegotiation buffer, since the guard stops such a stream first.
#include "terminals/TelnetInputGuard.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <libtelnet.h>

namespace {

const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

void Events(telnet_t*, telnet_event_t* event, void*)
{
    if (event->type == TELNET_EV_COMPRESS) __builtin_trap();
    // The library this is built on leaves errcode unset in its events, so the
    // overflow is told by its message.
    if ((event->type == TELNET_EV_WARNING || event->type == TELNET_EV_ERROR) && event->error.msg &&
        std::strstr(event->error.msg, "buffer size limit"))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    telnet_t* telnet = telnet_init(kOptions, Events, 0, nullptr);
    TTelnetInputGuard guard;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t wanted = data[at];
        ++at;
        const std::size_t count = wanted < size - at ? wanted : size - at;
        const char* chunk = reinterpret_cast<const char*>(data + at);
        const TTelnetInputGuard::TScan scan = guard.Scan(chunk, qsizetype(count));
        if (scan.clean < 0 || std::size_t(scan.clean) > count) __builtin_trap();
        telnet_recv(telnet, chunk, std::size_t(scan.clean));
        if (scan.verdict != TTelnetInputGuard::TVerdict::Clean) break;  // the session ends here
        at += count;
    }
    telnet_free(telnet);
    return 0;
}
