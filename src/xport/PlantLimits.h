// The two limits of the operating system that a search of a large plant can
// run into, and what the program tells the user about them.
//
// The neighbour (ARP) table: every device the program sends a unicast to
// takes an entry. Linux keeps one table for the whole machine, capped by
// net.ipv4.neigh.default.gc_thresh3 (1024 by default); past it every send
// that needs a new entry is dropped, broadcasts included. Permanent entries
// do not count. The receive buffer: replies that arrive while it is full are
// dropped; an unprivileged program may not ask for more than
// net.core.rmem_max.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The kernel's default gc_thresh3. A program in a private network namespace
// or a container does not see the machine's value but is bound by it.
constexpr int kStockNeighbourLimit = 1024;

// The machine's gc_thresh3; none when this namespace does not show it.
std::optional<int> ReadNeighbourLimit();

// Entries of the neighbour table in this namespace, from /proc/net/arp.
struct TNeighbourEntries {
    int dynamic = 0;    // count against the limit (incomplete and failed ones too)
    int permanent = 0;  // do not count
};
TNeighbourEntries CountNeighbourEntries(const QByteArray& procNetArp);
TNeighbourEntries ReadNeighbourEntries();

// How the devices of the list fit the neighbour table: near its limit from
// three quarters of it, full at the limit. Devices with a permanent entry
// need no room in it.
enum class TNeighbourRoom { Enough, Near, Full };
TNeighbourRoom NeighbourRoom(int devices, int permanentEntries, int limit);

// What went missing during one search.
struct TSearchLosses {
    int missingRecords = 0;  // devices that answered but whose record did not arrive
    int lostReplies = 0;     // datagrams the kernel dropped on the discovery socket
    int failedSends = 0;     // requests that could not be sent or came back undelivered and whose
                             // answer did not come another way (a broadcast, an address of a range)
    bool Any() const { return missingRecords > 0 || lostReplies > 0 || failedSends > 0; }
};

// The final status of a search that lost something: the found text
// ("Bylo nalezeno 5 zařízení!") turned into a warning that names the losses.
QString IncompleteSearchStatus(const QString& foundText, const TSearchLosses& losses);

// The receive buffer the discovery asks for: 4 MiB, or 2 KiB per device for
// larger lists.
int ReceiveBufferFor(int devices);

// The sysctl settings that fit a plant of that many devices.
struct TPlantSysctls {
    int rmemMax = 0;
    int gcThresh1 = 0, gcThresh2 = 0, gcThresh3 = 0;
};
TPlantSysctls PlantSysctlsFor(int devices);

// The information box: what happened (first paragraph) and the remedy.
QString LargePlantRemedy(const QString& what, int devices);
