// The adapter choice of the main window on a PC with two links: the list of
// adapters, binding the search to one of them, and losing the network.
#include "DevSimProcess.h"
#include "PlantBuilder.h"

#include "app/ui/FormMain.h"
#include "app/ui/MainStatusBar.h"
#include "xport/ui/NetworkPage.h"

#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int kWaitMs = 8000;

QString Env(const char* name) { return qEnvironmentVariable(name); }

bool Ip(const QStringList& arguments) { return QProcess::execute(QStringLiteral("ip"), arguments) == 0; }

bool IsBroadcastF6(const DevSimLogLine& l)
{
    return l.dir == "in" && l.dst.startsWith("255.255.255.255:") && l.what.startsWith("F6");
}

}  // namespace

TEST(MainWindowAdaptersNetTest, TheSearchFollowsTheChosenAdapterAndTheNetworkGoingAway)
{
    DevSimProcess near(DevSimProcess::Lan::First), far(DevSimProcess::Lan::Second);
    ASSERT_TRUE(near.start(SimPlant(QJsonArray{SimDevice(50, "00-20-4A-00-01-50")}))) << near.errorString().toStdString();
    ASSERT_TRUE(far.start(SimPlant(QJsonArray{SimDevice(LanIp(50, "QRA_SUBNET2"), "00-20-4A-00-02-50")})))
        << far.errorString().toStdString();
    QTemporaryDir dir;
    QFile ini(dir.filePath("qra.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[QRA]\nShowInfo=0\n");
    ini.close();

    TMainForm form(TMainForm::TOptions{ini.fileName()});
    form.show();
    QComboBox* adapters = form.PageNet->CBAdapters;
    // The start-up search uses every adapter; the watch then lists them.
    ASSERT_TRUE(WaitUntil([&] { return !form.IsBusy() && form.DeviceListModel().Count() == 2 && adapters->count() == 3; },
                          kWaitMs));
    const QString item2 = QStringLiteral("%1 (%2)").arg(Env("QRA_PC_IF2"), Env("QRA_PC_IP2"));
    EXPECT_EQ(adapters->itemText(0), QString::fromUtf8("<výchozí adaptér>"));
    EXPECT_EQ(adapters->currentIndex(), 0);
    const int index = adapters->findText(item2);
    ASSERT_GE(index, 1);

    // Choosing the second adapter binds the search to its address.
    const std::size_t nearMark = near.log().size(), farMark = far.log().size();
    adapters->setCurrentIndex(index);
    form.PageNet->CBAdaptersSelect(index);
    EXPECT_EQ(form.Discovery().BoundAddress().toString(), Env("QRA_PC_IP2"));
    EXPECT_EQ(form.MainStatusBar()->NetworkText(),
              QString::fromUtf8("IP: %1, Maska: 255.255.255.0, Brána: ").arg(Env("QRA_PC_IP2")));
    EXPECT_TRUE(far.waitForLog(IsBroadcastF6, farMark, kWaitMs));
    EXPECT_FALSE(near.waitForLog(IsBroadcastF6, nearMark, 300));
    ASSERT_TRUE(WaitUntil([&] { return !form.Activity().Running(); }, kWaitMs));  // the search it started
    EXPECT_EQ(form.MainStatusBar()->StatusText(), QString::fromUtf8("Nebylo nalezeno žádné další zařízení!"));

    // Both links down: no network, and only the default item is left.
    ASSERT_TRUE(Ip({"link", "set", Env("QRA_PC_IF"), "down"}));
    ASSERT_TRUE(Ip({"link", "set", Env("QRA_PC_IF2"), "down"}));
    EXPECT_TRUE(WaitUntil([&] { return form.MainStatusBar()->NetworkText() == QString::fromUtf8("Bez připojení k síti!"); },
                          kWaitMs));
    EXPECT_EQ(adapters->count(), 1);
    ASSERT_TRUE(Ip({"link", "set", Env("QRA_PC_IF"), "up"}));
    ASSERT_TRUE(Ip({"link", "set", Env("QRA_PC_IF2"), "up"}));
    Ip({"route", "replace", "default", "via", Env("QRA_LAN_IP"), "dev", Env("QRA_PC_IF")});
    EXPECT_TRUE(WaitUntil([&] { return adapters->count() == 3; }, kWaitMs));
}
