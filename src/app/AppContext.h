// The composition root: the long-lived core objects of the program, built
// once and handed to the pages, which start their operations on them. The
// window shell owns one; nothing else creates these objects.
#pragma once

#include "app/Activity.h"
#include "app/IPWatch.h"
#include "devicelist/DeviceList.h"
#include "devicelist/DevicePoller.h"
#include "devicesetup/DeviceSetup.h"
#include "firmware/ZQ.h"
#include "terminals/Ping.h"
#include "xport/ConfigExchange.h"
#include "xport/Discovery.h"
#include "xport/NetworkConfigOps.h"

class IUserDialogs;

class TAppContext {
public:
    // Operations that ask the user go through `dialogs` (the message boxes).
    explicit TAppContext(IUserDialogs& dialogs, quint16 port = XPORT_UDP_PORT);
    TAppContext(const TAppContext&) = delete;
    TAppContext& operator=(const TAppContext&) = delete;

    TActivity& Activity() { return FActivity; }
    const TActivity& Activity() const { return FActivity; }
    TDeviceList& DeviceList() { return FDeviceList; }
    TDiscovery& Discovery() { return FDiscovery; }
    TDevicePoller& Poller() { return FPoller; }
    TConfigExchange& ConfigExchange() { return FConfigExchange; }
    TDeviceSetup& DeviceSetup() { return FDeviceSetup; }
    TPinger& Pinger() { return FPinger; }
    TIPWatch& IPWatch() { return FIPWatch; }
    // The local network of the adapter in use; the network page works it out.
    TLocalNetwork& LocalNetwork() { return FLocalNetwork; }
    IUserDialogs& Dialogs() { return FDialogs; }
    // The ZQ page's client of the ZQ modules.
    TZQModule& ZQModule() { return FZQModule; }

private:
    IUserDialogs& FDialogs;
    TActivity FActivity;  // first: the others report to it
    TDeviceList FDeviceList;
    TDiscovery FDiscovery;
    TDevicePoller FPoller;
    TConfigExchange FConfigExchange;
    TDeviceSetup FDeviceSetup;
    TPinger FPinger;
    TIPWatch FIPWatch;
    TLocalNetwork FLocalNetwork;
    TZQModule FZQModule;
};
