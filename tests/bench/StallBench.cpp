// Benchmark of the event loop's longest absence during each long operation,
// against simulated devices that are silent or slow.
//
//   qra-bench-stall
//
// Runs in the pc namespace of tests/net/testnet while qra-devsim serves
// tests/bench/stall-plant.json in lan (tests/bench/stall-in-testnet does
// both): .50 answers at once, .60 never answers, .61 answers after 500 ms.
// Each operation runs as the window runs it, through the activity, while a
// 1 ms timer notes the longest gap between its ticks. Prints one JSON object:
// per operation the longest stall and how long the operation took, in ms.
#include "RecordingReporter.h"
#include "StallProbe.h"
#include "TestHost.h"

#include "devicelist/DeviceList.h"
#include "devicesetup/DeviceSetup.h"
#include "terminals/Ping.h"
#include "xport/ConfigExchange.h"
#include "xport/Discovery.h"
#include "xport/NetworkConfigOps.h"
#include "app/QraError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <arpa/inet.h>

#include <cstdio>
#include <functional>

namespace {

QString Lan(int lastOctet) { return qEnvironmentVariable("QRA_SUBNET") + QStringLiteral(".%1").arg(lastOctet); }

uint32_t HostOrder(const QString& ip)
{
    in_addr address{};
    StrToIP(ip.toStdString(), address);
    return ntohl(address.s_addr);
}

// Runs one operation through the activity and measures the event loop meanwhile.
QJsonObject Measure(TActivity& activity, const TActivity::TOperation& operation)
{
    TStallProbe probe;
    QEventLoop loop;
    const auto ended = QObject::connect(&activity, &TActivity::runningChanged, &loop, [&](bool running) {
        if (!running) loop.quit();
    });
    probe.Start();
    if (activity.Run(operation) && activity.Running()) loop.exec();
    QObject::disconnect(ended);
    // A synchronous operation leaves no tick at all: its whole length is the stall.
    const double tookMs = probe.ElapsedMs();
    const double stallMs = probe.Ticked() ? probe.LongestGapMs() : tookMs;
    return QJsonObject{{"longest_stall_ms", stallMs}, {"took_ms", tookMs}};
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    TDeviceList list;
    TRecordingReporter activity;
    TScriptedDialogs dialogs;
    TTestHost host(list);
    TDiscovery discovery(list, activity);
    discovery.Activate();
    TConfigExchange exchange(activity);
    TDeviceSetup setup(exchange, list, activity, dialogs);
    TPinger pinger(activity);
    TLocalNetwork everywhere;
    TNetworkConfigOps ops(list, discovery, exchange, setup, pinger, activity, dialogs, host, everywhere);
    const QString ready = Lan(50), silent = Lan(60), slow = Lan(61), nobody = Lan(99);

    TSetupRequest request;
    request.typeName = QStringLiteral("NBQ-100");
    request.localPort = QStringLiteral("10001");
    request.baud = 6;
    request.parity = 1;
    request.protocol = 1;

    const std::pair<const char*, TActivity::TOperation> operations[] = {
        {"ping_of_an_address_nobody_has", [&]() -> QCoro::Task<> { co_await pinger.PingHost(nobody); }},
        {"read_record_of_a_silent_device",
         [&]() -> QCoro::Task<> {
             try {
                 co_await exchange.ReadDeviceConfig(silent);
             } catch (const QraError&) {
             }
         }},
        {"read_record_of_a_slow_device", [&]() -> QCoro::Task<> { co_await exchange.ReadDeviceConfig(slow); }},
        {"setup_write_to_a_slow_device",
         [&]() -> QCoro::Task<> {
             request.ip = slow;
             co_await setup.SetupDevice(request);
         }},
        {"broadcast_search", [&]() -> QCoro::Task<> { co_await discovery.SearchDevicesBroadcast(); }},
        {"range_search_of_five_addresses",
         [&]() -> QCoro::Task<> { co_await discovery.SearchDevicesInRange(HostOrder(Lan(58)), HostOrder(Lan(62))); }},
        {"communication_test_of_a_slow_device",
         [&]() -> QCoro::Task<> {
             host.selected = list.FindDeviceItemByIP(slow);
             co_await ops.TestCommunication();
         }},
        {"address_by_mac_with_its_restart_wait",
         [&]() -> QCoro::Task<> {
             host.selected = list.FindDeviceItemByIP(ready);
             co_await ops.AssignIPByMAC(QStringLiteral("00-20-4A-00-00-50"), QString());
         }},
    };
    QJsonObject result;
    for (const auto& [name, operation] : operations) {
        result[name] = Measure(activity, operation);
        std::fprintf(stderr, "%s: longest stall %.1f ms\n", name, result[name].toObject()["longest_stall_ms"].toDouble());
    }
    result["errors"] = activity.errors.size();
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    return 0;
}
