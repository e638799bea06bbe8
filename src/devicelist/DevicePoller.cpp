#include "devicelist/DevicePoller.h"

#include "app/StatusReporter.h"
#include "app/TickClock.h"
#include "devicelist/DeviceList.h"
#include "xport/Discovery.h"

TDevicePoller::TDevicePoller(TDeviceList& list, TDiscovery& discovery, IStatusReporter& reporter, QObject* parent)
    : QObject(parent), FList(list), FDiscovery(discovery), FReporter(reporter)
{
    FTimer.setInterval(IntervalMs);
    connect(&FTimer, &QTimer::timeout, this, &TDevicePoller::RefreshTimerTimer);
}

void TDevicePoller::RefreshTimerTimer()
{
    // Searches and address changes own the socket while the busy state is set.
    if (!FDiscovery.Active() || FReporter.IsBusy()) return;
    const auto request = FList.PollStep(GetTickCount32());
    if (!request) return;
    try {
        FDiscovery.SendXPortRequest(request->item->ip, request->ptype);
    } catch (const std::exception& e) {
        FReporter.ShowBackgroundStatus(QString::fromUtf8(e.what()));
    }
}
