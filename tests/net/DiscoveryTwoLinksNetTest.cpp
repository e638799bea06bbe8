// A PC with two adapters: one broadcast search must find the devices behind
// both, although Linux sends a limited broadcast out of one interface only.
#include "AwaitTask.h"
#include "DevSimProcess.h"
#include "PlantBuilder.h"
#include "RecordingReporter.h"

#include "devicelist/DeviceList.h"
#include "xport/Discovery.h"

#include <gtest/gtest.h>

TEST(DiscoveryTwoLinksNetTest, OneBroadcastSearchFindsTheDevicesOfBothLinks)
{
    DevSimProcess first(DevSimProcess::Lan::First);
    DevSimProcess second(DevSimProcess::Lan::Second);
    ASSERT_TRUE(first.start(SimPlant(QJsonArray{SimDevice(50, "00-20-4A-00-01-50")}))) << first.errorString().toStdString();
    ASSERT_TRUE(second.start(SimPlant(QJsonArray{SimDevice(LanIp(50, "QRA_SUBNET2"), "00-20-4A-00-02-50")})))
        << second.errorString().toStdString();

    TDeviceList list;
    TRecordingReporter reporter;
    TDiscovery discovery(list, reporter);
    ASSERT_NO_THROW(discovery.Activate());
    Await(discovery.SearchDevicesBroadcast());

    EXPECT_EQ(reporter.LastStatus(), QString::fromUtf8("Bylo nalezeno 2 zařízení!"));
    EXPECT_NE(list.FindDeviceItemByMAC("00-20-4A-00-01-50"), nullptr);
    const TDeviceListItem* far = list.FindDeviceItemByMAC("00-20-4A-00-02-50");
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->ip, LanIp(50, "QRA_SUBNET2"));
    EXPECT_TRUE(TDeviceList::IsDeviceConfigLoaded(far));
}
