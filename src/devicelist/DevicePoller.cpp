#include "devicelist/DevicePoller.h"

#include "app/Activity.h"
#include "app/TickClock.h"
#include "devicelist/DeviceList.h"
#include "xport/Discovery.h"

TDevicePoller::TDevicePoller(TDeviceList& list, TDiscovery& discovery, TActivity& activity, QObject* parent)
    : QObject(parent), FList(list), FDiscovery(discovery), FActivity(activity)
{
    FTimer.setInterval(IntervalMs);
    connect(&FTimer, &QTimer::timeout, this, &TDevicePoller::RefreshTimerTimer);
}

void TDevicePoller::RefreshTimerTimer()
{
    // Searches and address changes own the socket while the busy state is
    // set; other operations once kept the window from polling while they ran.
    if (!FDiscovery.Active() || FActivity.Busy() || FActivity.Running()) return;
    const auto request = FList.PollStep(GetTickCount32());
    if (!request) return;
    try {
        FDiscovery.SendXPortRequest(request->item->ip, request->ptype);
    } catch (const std::exception& e) {
        FActivity.ShowBackgroundStatus(QString::fromUtf8(e.what()));
    }
}
