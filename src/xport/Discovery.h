// Finding devices: the discovery socket on the XPort port, the reply handler
// that fills the device list, and the broadcast, range and single-device
// searches. All replies, asked for or not, arrive on this one socket.
#pragma once

#include "xport/PlantLimits.h"
#include "xport/XPortDef.h"

#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUdpSocket>

#include <QCoroTask>

#include <optional>

class TActivity;
class TDeviceList;
struct TDeviceListItem;

// The last reply that matched a single-device search.
struct TQueryResponse {
    QString IP;
    QString MAC;
    TXPORT_FW_INFO info{};
    TXPORTConfiguration config{};
};

// The waits of the searches; tests may shorten them.
struct TDiscoveryTimings {
    int broadcastSliceMs = 20;  // 50 slices after each broadcast
    int rangeSliceMs = 200;     // after each address of a range
    int findByIPSliceMs = 40;   // up to 100 slices
    int findByMACSliceMs = 20;  // up to 100 slices
    int broadcastRetryMs = 200;  // before a refused broadcast of a search is sent again
};

// What a flood of replies may cost. A turn of the event loop handles at most
// a batch of datagrams, so the window keeps repainting; the list takes new
// devices only up to a number far above any plant, so memory stays bounded.
struct TDiscoveryLimits {
    static constexpr int DefaultMaxEntries = 65536;
    int datagramsPerTurn = 256;  // 0: no limit
    int maxEntries = DefaultMaxEntries;
    // The neighbour table's limit; 0: the machine's (tests set a small one).
    int neighbourLimit = 0;
};

class TDiscovery : public QObject {
    Q_OBJECT
public:
    TDiscovery(TDeviceList& list, TActivity& activity, quint16 port = XPORT_UDP_PORT,
               TDiscoveryTimings timings = {}, QObject* parent = nullptr);

    // The settings may change the largest number of entries the replies fill.
    void SetLimits(const TDiscoveryLimits& limits) { FLimits = limits; }
    const TDiscoveryLimits& Limits() const { return FLimits; }

    // The local port Activate binds: the devices' port by default, as the
    // window binds it; 0 lets the system choose one, for a client that runs
    // beside the window (the devices answer to the sender's port).
    void SetLocalPort(quint16 port) { FLocalPort = port; }

    // Binds the socket exclusively to the local port on every address (null)
    // or on one adapter's address. Throws QraError when the port cannot be had.
    void Activate(const QHostAddress& localAddress = {});
    void Deactivate();
    bool Active() const { return FSocket.state() == QAbstractSocket::BoundState; }
    QHostAddress BoundAddress() const { return FBoundAddress; }

    // Sends the 4-byte request to address:port, or as a broadcast out of
    // every adapter in use when the address is empty. Waits for nothing.
    void SendXPortRequest(const QString& address, uint8_t ptype);
    // Any datagram, the same way (IP-SETUP goes out as a broadcast).
    void SendDatagram(const QString& address, const QByteArray& bytes);

    QCoro::Task<> SearchDevicesBroadcast();
    QCoro::Task<> SearchDevicesInRange(uint32_t firstIP, uint32_t lastIP);
    // Either text may be empty; found, with the missing one filled in, or
    // not found with both as given.
    struct TFound {
        bool found = false;
        QString ip, mac;
    };
    QCoro::Task<TFound> FindDevice(QString ip, QString mac);

    // The reply handler; public so tests can feed it datagrams directly.
    void UDPServerUDPRead(const QByteArray& datagram, const QString& senderIP);

    const TQueryResponse& QueryResponse() const { return FQueryResponse; }

    // What the last broadcast or range search lost; all zero when it was complete.
    const TSearchLosses& LastSearchLosses() const { return FLastLosses; }
    // Configuration requests of the last broadcast search left to its
    // broadcast because the neighbour table was near its limit or had
    // already refused one for want of room.
    int LastSkippedRequests() const { return FLastSkipped; }
    // The socket's descriptor (tests and benchmarks set its buffer); -1 when not active.
    qintptr SocketDescriptor() const { return FSocket.socketDescriptor(); }

Q_SIGNALS:
    // A search ended: the view selects the first entry when none is
    // selected, and takes the focus when it shows.
    void searchFinished();
    // FindDevice found the device at this address: the view selects it.
    void deviceFound(const QString& ip);
    // The system's limits cost (or are about to cost) a large plant devices:
    // what happened and the remedy, for an information box. Once per run.
    void remedyNeeded(const QString& text);

private:
    void ReadPendingDatagrams();
    void HandleDatagram(const QByteArray& data, QHostAddress sender);
    // 0, or the errno of a datagram the system refused. An interface index
    // of 0 leaves the choice of the interface to the routes.
    int SendOnSocket(quint32 hostOrderIP, const QByteArray& bytes, int interfaceIndex);
    int SendUnicast(quint32 hostOrderIP, const QByteArray& bytes);
    // Out of every adapter in use (see BroadcastInterfaces): the interfaces
    // that refused it, with the last errno.
    struct TRefusedBroadcast {
        QList<int> interfaces;
        int error = 0;
    };
    TRefusedBroadcast SendBroadcasts(const QByteArray& bytes, const QList<int>& interfaces);
    // A search's broadcast: what the system refuses is sent once more after
    // a short pause, and what it refuses again is a loss of the search.
    QCoro::Task<> BroadcastSearchRequest(uint8_t ptype);
    // Reads the errors the kernel queued for datagrams already sent
    // (IP_RECVERR); during a search each counts as a failed send.
    int DrainErrorQueue();
    quint32 SocketDrops() const;
    void EnsureReceiveBuffer(int devices);
    void ReadNeighbours();
    bool NeighbourTableNearLimit();
    bool ListNearNeighbourLimit() const;
    bool ListPastNeighbourLimit() const;
    void CheckListSize();
    void BeginSearch(bool broadcast);
    void EndSearch();
    void GiveRemedy(const QString& what);
    void ProcessQueryResponse(const QString& senderIP, const QString& mac, const TXPORT_FW_INFO& info);
    void ProcessConfigResponse(const QString& senderIP, const TXPORTConfiguration& config);
    QString ReportFound(int before, int after);
    void ReportListFull();
    void FinishSearch();
    // The interfaces a broadcast goes out of; 0 alone when none is known.
    QList<int> BroadcastInterfaces() const;

    TDeviceList& FList;
    TActivity& FActivity;
    const quint16 FPort;
    quint16 FLocalPort;
    const TDiscoveryTimings FTimings;
    TDiscoveryLimits FLimits;
    bool FListFullReported = false;  // the status said so once; again after the list had room
    QUdpSocket FSocket;
    QHostAddress FBoundAddress;
    QString FQueryIP;
    QString FQueryMAC;
    TQueryResponse FQueryResponse;

    // The account of the running broadcast or range search.
    bool FSearching = false;
    bool FBroadcastSearching = false;
    QSet<QString> FAnswered;     // MAC texts of the devices that answered
    QSet<quint32> FAnsweredIPs;  // and their addresses
    TSearchLosses FLosses, FLastLosses;
    // Devices that answered but whose request did not get out or came back;
    // a loss only if their record is still missing at the end.
    QSet<quint32> FFailedIPs;
    quint32 FDropsAtStart = 0;
    int FSkipped = 0, FLastSkipped = 0;
    QString FFoundText;
    // The neighbour table as last read, and the unicasts sent since, each of
    // which may have taken an entry.
    int FNeighbourLimit = kStockNeighbourLimit;
    TNeighbourEntries FNeighbours;
    int FUnicastsSinceRead = 0;
    std::optional<uint32_t> FNeighboursReadTicks;
    bool FNeighbourPressure = false;  // near the limit or a send refused for want of room, this search
    bool FNeighbourRefused = false;   // a send refused for want of room, this search
    bool FListSizeWarned = false;
    bool FTableFullWarned = false;
    bool FRemedyGiven = false;
    int FReceiveBufferAsked = 0;
};
