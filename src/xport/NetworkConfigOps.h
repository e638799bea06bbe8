// Operations on one device's network configuration: giving an address by
// MAC, setting address, mask and gateway, changing the description, and the
// timed communication test. Each checks its input before anything is sent.
#pragma once

#include "xport/XPortDef.h"

#include <QString>

#include <functional>
#include <optional>

class IDeviceListHost;
class IStatusReporter;
class IUserDialogs;
class TConfigExchange;
class TDeviceList;
class TDeviceSetup;
class TDiscovery;
struct TDeviceListItem;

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
                      IStatusReporter& reporter, IUserDialogs& dialogs, IDeviceListHost& host,
                      const TLocalNetwork& localNetwork, TNetworkConfigTimings timings = {});

    // Answers whether an address is in use (the ping of the main window);
    // nullopt when it could not ping (another ping runs).
    std::function<std::optional<bool>(const QString& address)> PingHost;

    bool CheckIPInLocalNetwork(in_addr address);
    bool CheckIPAddressFree(const QString& address);

    void AssignIPByMAC(const QString& macText, const QString& ipText);
    bool SetDeviceNetworkConfig(const QString& ipText, const QString& maskText, const QString& gatewayText);
    void ChangeDescription();
    void TestCommunication();

private:
    // Busy while a device restarts: 100 slices with progress; false when the
    // application is closing.
    bool WaitForRestart();
    // The entry of a device remembered before the event loop ran: by MAC
    // (by address when it has none), and only while it has that address.
    TDeviceListItem* FindEntry(const QString& ip, const QString& mac) const;

    TDeviceList& FList;
    TDiscovery& FDiscovery;
    TConfigExchange& FExchange;
    TDeviceSetup& FSetup;
    IStatusReporter& FReporter;
    IUserDialogs& FDialogs;
    IDeviceListHost& FHost;
    const TLocalNetwork& FLocalNetwork;
    const TNetworkConfigTimings FTimings;
};
