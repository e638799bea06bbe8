// The device list: look-ups, sorting, and the polling rules, driven by a
// manual clock so "lost after 30 s" needs no waiting.
#include "app/TickClock.h"
#include "devicelist/DeviceList.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

class DeviceListTest : public ::testing::Test {
protected:
    void SetUp() override { SetTickClock(&clock); }
    void TearDown() override { SetTickClock(nullptr); }

    QStringList Column(int column) const
    {
        QStringList texts;
        for (int row = 0; row < list.Count(); ++row) texts << list.data(list.index(row, column)).toString();
        return texts;
    }

    // A reply after a poll, as the discovery handler delivers it.
    void Reply(TDeviceListItem* item)
    {
        TXPORT_FW_INFO info{};
        StrToMAC(item->mac.toStdString(), info.MAC);
        list.UpdateDeviceItemInfo(item, info);
    }

    TManualClock clock{5000};
    TDeviceList list;
};

TXPORTConfiguration LoadedConfig(const char* type, const char* description)
{
    TXPORTConfiguration c{};
    c.Channel1.InterfaceMode = 0x4C;
    std::memcpy(c.Channel1.device_type, type, std::strlen(type));
    SetConfigDescription(c, description);
    return c;
}

}  // namespace

TEST_F(DeviceListTest, LooksUpByAddressIgnoringCaseAndByMacInAnyNotation)
{
    auto* a = list.AddDeviceItem("10.0.0.1", "00-20-4A-00-00-01");
    auto* b = list.AddDeviceItem("10.0.0.2", "");
    EXPECT_EQ(list.FindDeviceItemByIP("10.0.0.2"), b);
    EXPECT_EQ(list.FindDeviceItemByIP("host.LOCAL"), nullptr);
    list.SetItemIP(b, "Host.local");
    EXPECT_EQ(list.FindDeviceItemByIP("host.LOCAL"), b);
    EXPECT_EQ(list.FindDeviceItemByIP("10.0.0.2"), nullptr);
    EXPECT_EQ(list.FindDeviceItemByMAC("00204a000001"), a);
    EXPECT_EQ(list.FindDeviceItemByMAC(""), nullptr);  // an empty MAC matches nothing

    // Duplicates: the first in list order wins, also after a sort reorders them.
    auto* dup = list.AddDeviceItem("10.0.0.0", "00-20-4A-00-00-01");
    EXPECT_EQ(list.FindDeviceItemByMAC("00-20-4A-00-00-01"), a);
    list.SortDeviceList();
    EXPECT_EQ(list.FindDeviceItemByMAC("00-20-4A-00-00-01"), dup);

    // An identification reply changes the MAC of an entry and its index.
    TXPORT_FW_INFO info{};
    StrToMAC("00-20-4A-00-00-99", info.MAC);
    list.UpdateDeviceItemInfo(b, info);
    EXPECT_EQ(list.FindDeviceItemByMAC("00-20-4A-00-00-99"), b);

    list.RemoveItem(dup);
    EXPECT_EQ(list.FindDeviceItemByMAC("00-20-4A-00-00-01"), a);
    EXPECT_EQ(list.FindDeviceItemByIP("10.0.0.0"), nullptr);
    EXPECT_EQ(list.Item(a->row), a);
}

TEST_F(DeviceListTest, IdentificationAndConfigurationFillTheColumns)
{
    auto* item = list.AddDeviceItem("192.168.1.50", "");
    TXPORT_FW_INFO info{};
    info.fw1 = 6;
    info.fw2 = 0x80;
    info.x = 'X';
    info.x_code = '5';
    StrToMAC("00-20-4A-A1-44-B3", info.MAC);
    list.UpdateDeviceItemInfo(item, info);

    TXPORTConfiguration config = LoadedConfig("BQ-100", "Rozvaděč 2");
    config.Channel2.description[27] = 'x';  // the last byte is forced to zero when stored
    bool firstLoad = false;
    QObject::connect(&list, &TDeviceList::ItemConfigUpdated, [&](TDeviceListItem*, bool first) { firstLoad = first; });
    list.UpdateDeviceItemConfig(item, config);
    EXPECT_TRUE(firstLoad);
    EXPECT_EQ(item->data.config.Channel2.description[27], 0);
    EXPECT_TRUE(TDeviceList::IsDeviceConfigLoaded(item));
    EXPECT_EQ(Column(dlcMAC), QStringList{"00-20-4A-A1-44-B3"});
    EXPECT_EQ(Column(dlcType), QStringList{"NBQ-100"});
    EXPECT_EQ(Column(dlcDesc), QStringList{QString::fromUtf8("Rozvaděč 2")});
    EXPECT_EQ(Column(dlcXVer), QStringList{"6.8"});
    EXPECT_EQ(Column(dlcXID), QStringList{"X5"});
    list.UpdateDeviceItemConfig(item, config);
    EXPECT_FALSE(firstLoad);

    // Clearing keeps the texts but forgets the records.
    list.ClearDeviceItem(item);
    EXPECT_FALSE(TDeviceList::IsDeviceConfigLoaded(item));
    EXPECT_EQ(Column(dlcType), QStringList{"NBQ-100"});
}

// A tooltip that looks like markup would be shown as markup: a device's
// description comes out as the text it is.
TEST_F(DeviceListTest, TooltipsShowDeviceTextsAsText)
{
    auto* item = list.AddDeviceItem("192.168.1.50", "00-20-4A-A1-44-B3");
    list.UpdateDeviceItemConfig(item, LoadedConfig("NBQ-100", "<img width=30000 height=3>"));
    EXPECT_EQ(list.data(list.index(0, dlcDesc)).toString(), "<img width=30000 height=3>");
    const QString tip = list.data(list.index(0, dlcDesc), Qt::ToolTipRole).toString();
    EXPECT_FALSE(tip.contains("<img")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("&lt;img width=30000 height=3&gt;")) << tip.toStdString();
}

TEST_F(DeviceListTest, SortsByAddressNumericallyWithInvalidTextsFirst)
{
    for (const char* ip : {"10.0.0.9", "10.0.0.10", "9.0.0.1", "not an address"}) list.AddDeviceItem(ip, "");
    list.SortDeviceList();
    EXPECT_EQ(Column(dlcIP), (QStringList{"not an address", "9.0.0.1", "10.0.0.9", "10.0.0.10"}));
    list.ColumnClicked(dlcIP);  // same column: descending
    EXPECT_EQ(Column(dlcIP), (QStringList{"10.0.0.10", "10.0.0.9", "9.0.0.1", "not an address"}));
}

TEST_F(DeviceListTest, ColumnClicksToggleOrKeepTheDirection)
{
    list.AddDeviceItem("1.1.1.1", "00-00-00-00-00-02", "NBQ-100");
    list.AddDeviceItem("1.1.1.2", "00-00-00-00-00-10", "TQV-500");
    list.AddDeviceItem("1.1.1.3", "00-00-00-00-00-01", "NBQ-400");

    list.ColumnClicked(dlcType);  // another column keeps the (ascending) direction
    EXPECT_EQ(Column(dlcType), (QStringList{"NBQ-100", "NBQ-400", "TQV-500"}));
    list.ColumnClicked(dlcType);  // twice: descending
    EXPECT_EQ(Column(dlcType), (QStringList{"TQV-500", "NBQ-400", "NBQ-100"}));
    list.ColumnClicked(dlcMAC);  // then MAC, still descending, by bytes
    EXPECT_TRUE(list.SortDescending());
    EXPECT_EQ(Column(dlcMAC), (QStringList{"00-00-00-00-00-10", "00-00-00-00-00-02", "00-00-00-00-00-01"}));
}

TEST_F(DeviceListTest, PollsNeverPolledEntriesFirstAndEachAtMostEveryTenSeconds)
{
    auto* a = list.AddDeviceItem("10.0.0.1", "00-00-00-00-00-01");
    auto* b = list.AddDeviceItem("10.0.0.2", "00-00-00-00-00-02");

    auto first = list.PollStep(clock.Now());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->item, a);
    EXPECT_EQ(first->ptype, xptFWInfoRequest);  // not connected: identification
    clock.Advance(333);
    auto second = list.PollStep(clock.Now());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->item, b);

    // Both polled: nothing more until the older one is 10 s old.
    clock.Advance(333);
    EXPECT_FALSE(list.PollStep(clock.Now()));
    clock.Set(a->data.last_refresh_ticks + 9999);
    EXPECT_FALSE(list.PollStep(clock.Now()));
    clock.Set(a->data.last_refresh_ticks + 10000);
    auto third = list.PollStep(clock.Now());
    ASSERT_TRUE(third);
    EXPECT_EQ(third->item, a);

    // A cleared entry goes first again.
    list.ClearDeviceItem(b);
    clock.Advance(333);
    auto fourth = list.PollStep(clock.Now());
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->item, b);
}

TEST_F(DeviceListTest, ConnectedOnlyAfterAReplyToAPollAndLostAfterThirtySecondsOfSilence)
{
    auto* item = list.AddDeviceItem("10.0.0.1", "00-00-00-00-00-01");
    Reply(item);  // a reply to a search, not to a poll
    EXPECT_FALSE(TDeviceList::IsDeviceConnected(item));

    ASSERT_TRUE(list.PollStep(clock.Now()));
    Reply(item);
    EXPECT_TRUE(TDeviceList::IsDeviceConnected(item));
    EXPECT_EQ(item->stateImage, 1);
    EXPECT_TRUE(list.data(list.index(0, 0), TDeviceList::ConnectedRole).toBool());
    const uint32_t lastReply = clock.Now();

    // Connected entries are asked for their configuration; the device stays silent.
    for (uint32_t t = lastReply; t <= lastReply + 30000; t += 333) {
        clock.Set(t);
        if (auto poll = list.PollStep(t)) {
            EXPECT_EQ(poll->ptype, xptConfigRequest);
        }
    }
    EXPECT_TRUE(TDeviceList::IsDeviceConnected(item));  // exactly 30 s is not yet lost
    clock.Set(lastReply + 30001);
    list.PollStep(clock.Now());
    EXPECT_FALSE(TDeviceList::IsDeviceConnected(item));
    EXPECT_EQ(item->stateImage, 0);

    // Answering again makes it connected again.
    clock.Advance(10000);
    ASSERT_TRUE(list.PollStep(clock.Now()));
    Reply(item);
    EXPECT_TRUE(TDeviceList::IsDeviceConnected(item));
}

TEST_F(DeviceListTest, PollingSurvivesTheTickCounterWrapping)
{
    clock.Set(0xFFFFFF00u);
    auto* item = list.AddDeviceItem("10.0.0.1", "00-00-00-00-00-01");
    ASSERT_TRUE(list.PollStep(clock.Now()));
    Reply(item);
    clock.Advance(0x200);  // wrapped past zero
    EXPECT_FALSE(list.PollStep(clock.Now()));  // only 512 ms old
    EXPECT_TRUE(TDeviceList::IsDeviceConnected(item));
    clock.Advance(10000);
    EXPECT_TRUE(list.PollStep(clock.Now()));
}

TEST_F(DeviceListTest, FortyConnectedDevicesAreEachPolledAboutEveryThirteenSeconds)
{
    std::vector<TDeviceListItem*> items;
    for (int i = 0; i < 40; ++i)
        items.push_back(list.AddDeviceItem(QStringLiteral("10.0.0.%1").arg(i + 1), QString()));
    std::map<TDeviceListItem*, std::vector<uint32_t>> polls;
    for (int tick = 0; tick < 40 * 10; ++tick) {
        if (auto poll = list.PollStep(clock.Now())) {
            polls[poll->item].push_back(clock.Now());
            Reply(poll->item);
        }
        clock.Advance(333);
    }
    for (TDeviceListItem* item : items) {
        const auto& times = polls[item];
        ASSERT_GE(times.size(), 9u);
        EXPECT_TRUE(TDeviceList::IsDeviceConnected(item));
        for (std::size_t k = 1; k < times.size(); ++k) EXPECT_EQ(times[k] - times[k - 1], 40u * 333u);
    }
}
