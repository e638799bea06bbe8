// Operations on one device's network configuration: giving an address by
// MAC, setting address, mask and gateway, changing the description, and the
// timed communication test. Each checks its input before anything is sent.
#pragma once

#include "xport/XPortDef.h"

#include <QString>

#include <QCoroTask>

class IDeviceListHost;
class TActivity;
class TPinger;
class IUserDialogs;
class TConfigExchange;
class TDeviceList;
class TDeviceSetup;
class TDiscovery;

// The IPv4 network of the adapter in use; all zero until worked out.
struct TLocalNetwork {
    in_addr network{};
    in_addr mask{};
    in_addr gateway{};
};

// The waits; tests may shorten them.
struct TNetworkConfigTimings {
    int restartSliceMs = 150;       // 100 slices while a device restarts
    int identifyTimeoutMs = 4000;   // the test's identification request
    int testDurationMs = 5000;      // the test's configuration requests
    int testReplyTimeoutMs = 1000;  // each of them
};

class TNetworkConfigOps {
public:
    TNetworkConfigOps(TDeviceList& list, TDiscovery& discovery, TConfigExchange& exchange, TDeviceSetup& setup,
                      TPinger& pinger, TActivity& activity, IUserDialogs& dialogs, IDeviceListHost& host,
                      const TLocalNetwork& localNetwork, TNetworkConfigTimings timings = {});

    bool CheckIPInLocalNetwork(in_addr address);
    // Pings the address: free when nothing answers. A ping that could not
    // run (another one runs, or no ICMP socket may be opened) refuses the
    // change with a message.
    QCoro::Task<bool> CheckIPAddressFree(QString address);

    QCoro::Task<> AssignIPByMAC(QString macText, QString ipText);
    QCoro::Task<bool> SetDeviceNetworkConfig(QString ipText, QString maskText, QString gatewayText);
    QCoro::Task<> ChangeDescription();
    QCoro::Task<> TestCommunication();

    // After a write: waits out the device's restart, then looks for it at
    // the address (empty: by MAC alone); whether it answered there.
    QCoro::Task<bool> AwaitRestart(QString ipText, QString mac);

private:
    // Busy while a device restarts: 100 slices with progress.
    QCoro::Task<> WaitForRestart();

    TDeviceList& FList;
    TDiscovery& FDiscovery;
    TConfigExchange& FExchange;
    TDeviceSetup& FSetup;
    TPinger& FPinger;
    TActivity& FActivity;
    IUserDialogs& FDialogs;
    IDeviceListHost& FHost;
    const TLocalNetwork& FLocalNetwork;
    const TNetworkConfigTimings FTimings;
};
