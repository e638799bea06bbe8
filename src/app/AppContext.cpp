/*
 * Builds the core objects in declaration order, so each receives members already constructed,
 * FActivity first.
 */
#include "app/AppContext.h"

TAppContext::TAppContext(IUserDialogs& dialogs, quint16 port)
    : FDialogs(dialogs), FDiscovery(FDeviceList, FActivity, port), FPoller(FDeviceList, FDiscovery, FActivity),
      FConfigExchange(FActivity, port), FDeviceSetup(FConfigExchange, FDeviceList, FActivity, dialogs),
      FPinger(FActivity), FZQModule(FActivity)
{
}
