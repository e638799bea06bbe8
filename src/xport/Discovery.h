// Finding devices: the discovery socket on the XPort port, the reply handler
// that fills the device list, and the broadcast, range and single-device
// searches. All replies, asked for or not, arrive on this one socket.
#pragma once

#include "xport/XPortDef.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QUdpSocket>

#include <QCoroTask>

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
};

// What a flood of replies may cost. A turn of the event loop handles at most
// a batch of datagrams, so the window keeps repainting; the list takes new
// devices only up to a number far above any plant, so memory stays bounded.
struct TDiscoveryLimits {
    static constexpr int DefaultMaxEntries = 65536;
    int datagramsPerTurn = 256;  // 0: no limit
    int maxEntries = DefaultMaxEntries;
};

class TDiscovery : public QObject {
    Q_OBJECT
public:
    TDiscovery(TDeviceList& list, TActivity& activity, quint16 port = XPORT_UDP_PORT,
               TDiscoveryTimings timings = {}, QObject* parent = nullptr);

    // The settings may change the largest number of entries the replies fill.
    void SetLimits(const TDiscoveryLimits& limits) { FLimits = limits; }
    const TDiscoveryLimits& Limits() const { return FLimits; }

    // Binds the socket exclusively to the port on every address (null) or on
    // one adapter's address. Throws QraError when the port cannot be had.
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

Q_SIGNALS:
    // A search ended: the view selects the first entry when none is
    // selected, and takes the focus when it shows.
    void searchFinished();
    // FindDevice found the device at this address: the view selects it.
    void deviceFound(const QString& ip);

private:
    void ReadPendingDatagrams();
    void ProcessQueryResponse(const QString& senderIP, const QString& mac, const TXPORT_FW_INFO& info);
    void ProcessConfigResponse(const QString& senderIP, const TXPORTConfiguration& config);
    void ReportFound(int before, int after);
    void ReportListFull();
    void FinishSearch();
    QList<int> BroadcastInterfaces() const;

    TDeviceList& FList;
    TActivity& FActivity;
    const quint16 FPort;
    const TDiscoveryTimings FTimings;
    TDiscoveryLimits FLimits;
    bool FListFullReported = false;  // the status said so once; again after the list had room
    QUdpSocket FSocket;
    QHostAddress FBoundAddress;
    QString FQueryIP;
    QString FQueryMAC;
    TQueryResponse FQueryResponse;
};
