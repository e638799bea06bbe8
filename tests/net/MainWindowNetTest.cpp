// The main window against simulated devices: the deferred start-up search,
// what the list shows, the start-up without the discovery port, reopening the
// last list file, and the title. Screenshots go to $QRA_SCREENSHOT_DIR.
#include "AwaitTask.h"
#include "DevSimProcess.h"
#include "GuiTestSupport.h"
#include "PlantBuilder.h"

#include "app/ui/FormMain.h"
#include "app/ui/InfoPage.h"
#include "app/ui/MainStatusBar.h"
#include "xport/ui/NetworkPage.h"
#include "xport/ui/NetworkParamsPanel.h"
#include "devicesetup/ui/FormChooseDType.h"
#include "devicesetup/ui/SetupPage.h"
#include "devicesetup/ui/SetupPager.h"
#include "terminals/ui/FormCfgZQS16.h"
#include "xport/ui/IPAddressEdit.h"
#include "app/QraError.h"
#include "app/Settings.h"
#include "app/TickClock.h"
#include "devicelist/DeviceListFile.h"
#include "devicelist/ui/DeviceListMenu.h"
#include "devicelist/ui/DeviceListView.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QFile>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <QToolButton>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace {

// Upper bound for each wait in these tests. WaitUntil and waitForLog return as soon as their
// condition holds, so a passing test rarely uses the whole 8 s.
constexpr int kWaitMs = 8000;

// Three simulated devices at hosts 50, 51 and 90. Only 51 carries "fw" and "xid", which is why the
// version and ID columns are checked on row 1 alone. Host 90 has no type or description, so its
// columns are expected empty. The Czech descriptions check that non-ASCII text reaches the list
// intact.
const QJsonArray kPlant{
    SimDevice(50, "00-20-4A-A1-44-B3", {{"type", "BQ-100"}, {"description", "Kotelna - čerpadla"}}),
    SimDevice(51, "00-20-4A-A1-45-10", {{"type", "NBQ-400"}, {"description", "Měření"}, {"fw", "6.9"}, {"xid", "X6"}}),
    SimDevice(90, "00-20-4A-E5-00-90"),
};

// Each test gets a new temporary directory for its ini and list files. QTemporaryDir removes the
// directory when the fixture is destroyed, so nothing carries over between tests.
class MainWindowNetTest : public ::testing::Test {
protected:
    // The same path is handed to TMainForm as its ini and later read back with LoadSettings.
    QString IniPath() const { return dir.filePath(QStringLiteral("qra.ini")); }

    // Opening with WriteOnly truncates, so each call replaces the whole ini. A failed ASSERT_TRUE
    // here returns only from this helper; the test itself goes on.
    void WriteIni(const QByteArray& text)
    {
        QFile file(IniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The QFile closes and flushes when it leaves scope, before the form constructed next
        // reads the ini.
        file.write(text);
    }

    // Collects one column's text for every row, in row order, so a whole column can be compared
    // with one expected list. A model with no rows gives an empty list.
    QStringList Column(TMainForm& form, int column)
    {
        QStringList texts;
        TDeviceList& list = form.DeviceListModel();
        for (int row = 0; row < list.Count(); ++row) texts << list.data(list.index(row, column)).toString();
        return texts;
    }

    // Matches a line the simulator received that was sent to the limited broadcast address (any
    // port) and whose payload description begins with "F6". The tests use this as the sign that a
    // broadcast search went out.
    static bool IsBroadcastF6(const DevSimLogLine& l)
    {
        return l.dir == "in" && l.dst.startsWith("255.255.255.255:") && l.what.startsWith("F6");
    }

    QTemporaryDir dir;
};

}  // namespace

TEST_F(MainWindowNetTest, SearchesAboutASecondAfterShowingAndListsWhatDevicesReport)
{
    // A new simulator for this test, so its log starts empty and index 0 covers only this test's
    // traffic.
    DevSimProcess sim;
    ASSERT_TRUE(sim.start(SimPlant(kPlant))) << sim.errorString().toStdString();
    // ShowInfo=0 makes the network page current at start. AMissingListFileMeansASearch leaves the
    // key out and gets the information page.
    WriteIni("[QRA]\nShowInfo=0\n");

    TMainForm form(TMainForm::TOptions{IniPath()});
    // The search's busy state tells when it starts.
    QElapsedTimer sinceShown;
    // -1 means no busy state seen yet. The lambda records only the first switch to busy, so later
    // searches cannot move the value.
    qint64 searchAfterMs = -1;
    // Connected before show(), so the first busy signal of the deferred search is not missed.
    QObject::connect(&form.Activity(), &TActivity::busyChanged, [&](bool busy) {
        if (busy && searchAfterMs < 0) searchAfterMs = sinceShown.elapsed();
    });
    form.show();
    // The delay is measured from the moment show() returned.
    sinceShown.start();
    EXPECT_EQ(form.MainPager->currentWidget(), form.PageNet);  // the information page is not wanted
    // With no list file open, the title has no file-name part. Compare
    // TheLastListFileIsReopenedInsteadOfSearching, where the title is prefixed with "plant - ".
    EXPECT_EQ(form.windowTitle(), QStringLiteral("QRA " QRA_VERSION " | KORVEX"));

    // Returns once the broadcast appears anywhere in the log from index 0.
    ASSERT_TRUE(sim.waitForLog(IsBroadcastF6, 0, kWaitMs));
    // Bounds of 0.9 s and 2.5 s around the one-second start-up delay leave room for a slow machine
    // without accepting an immediate search.
    EXPECT_GE(searchAfterMs, 900);
    EXPECT_LE(searchAfterMs, 2500);

    // Both conditions are needed: the count can reach 3 before the search has finished.
    ASSERT_TRUE(WaitUntil([&] { return !form.IsBusy() && form.DeviceListModel().Count() == 3; }, kWaitMs));
    EXPECT_EQ(form.MainStatusBar()->StatusText(), QString::fromUtf8("Bylo nalezeno 3 zařízení!"));
    EXPECT_EQ(Column(form, dlcIP), (QStringList{LanIp(50), LanIp(51), LanIp(90)}));
    EXPECT_EQ(Column(form, dlcMAC), (QStringList{"00-20-4A-A1-44-B3", "00-20-4A-A1-45-10", "00-20-4A-E5-00-90"}));
    // Device 50 reports "BQ-100" but the list shows "NBQ-100". Device 90 reports no type and shows
    // an empty cell.
    EXPECT_EQ(Column(form, dlcType), (QStringList{"NBQ-100", "NBQ-400", ""}));
    EXPECT_EQ(Column(form, dlcDesc), (QStringList{QString::fromUtf8("Kotelna - čerpadla"), QString::fromUtf8("Měření"), ""}));
    EXPECT_EQ(Column(form, dlcXVer)[1], "6.9");
    EXPECT_EQ(Column(form, dlcXID)[1], "X6");
    EXPECT_EQ(form.PageNet->SelectedDeviceIP(), LanIp(50));  // the first entry gets selected
    // The broadcast button is enabled again once the search is over.
    EXPECT_TRUE(form.PageNet->BtnSearchDevicesBroadcast->isEnabled());

    // The polling then marks the devices connected, one per tick.
    ASSERT_TRUE(WaitUntil(
        [&] {
            // WaitUntil re-runs this check until every row is marked connected, because the
            // polling marks them one per tick.
            for (int row = 0; row < 3; ++row)
                if (!TDeviceList::IsDeviceConnected(form.DeviceListModel().Item(row))) return false;
            return true;
        },
        kWaitMs));
    EXPECT_TRUE(SaveScreenshot(&form, QStringLiteral("main_network_page")));
    // Switches pages so that both pages are captured in screenshots from the same running window.
    form.MainPager->setCurrentWidget(form.PageInfo);
    EXPECT_TRUE(SaveScreenshot(&form, QStringLiteral("main_info_page")));

    // Closing saves the settings.
    form.close();
    // The default TSettings is the fallback. The checks below therefore read what close() wrote,
    // not defaults.
    const TSettings saved = LoadSettings(IniPath(), TSettings{});
    EXPECT_FALSE(saved.Info.ShowInfo);
    // The saved width must equal the window's width at closing.
    EXPECT_EQ(saved.Window.Width, form.width());
}

TEST_F(MainWindowNetTest, APortAlreadyTakenIsReportedAndSearchesStayDisabled)
{
    // This socket holds the discovery port so that the form's own attempt to open it fails.
    QUdpSocket other;
    ASSERT_TRUE(other.bind(QHostAddress::AnyIPv4, XPORT_UDP_PORT));
    DevSimProcess sim;
    ASSERT_TRUE(sim.start(SimPlant(kPlant))) << sim.errorString().toStdString();
    WriteIni("[QRA]\nShowInfo=0\n");

    // Created before the form, so Texts collects every message box from construction onward.
    TBoxAnswerer boxes;
    TMainForm form(TMainForm::TOptions{IniPath()});
    form.show();
    // The port error is reported during start-up without any user action.
    ASSERT_TRUE(WaitUntil([&] { return !boxes.Texts.isEmpty(); }, kWaitMs));
    EXPECT_TRUE(boxes.Texts.first().startsWith(QString::fromUtf8("Nelze otevřít UDP port 30718"))) << boxes.Texts.first().toStdString();
    // The same text appears in the status bar and in the box.
    EXPECT_EQ(form.MainStatusBar()->StatusText(), boxes.Texts.first());
    // Every search and list button on the network page must stay disabled. The object name in the
    // message identifies which one did not.
    for (QWidget* w : {static_cast<QWidget*>(form.PageNet->BtnSearchDevicesBroadcast),
                       static_cast<QWidget*>(form.PageNet->BtnSearchDevicesInterval),
                       static_cast<QWidget*>(form.PageNet->BtnRefresh), static_cast<QWidget*>(form.PageNet->BtnDeviceList)})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();

    // The deferred start-up passes without a search, and the program runs on.
    EXPECT_FALSE(sim.waitForLog([](const DevSimLogLine& l) { return l.dir == "in"; }, 0, 2000));
    // After 2 s with no packet reaching the simulator, the window is still open and only one box
    // was shown.
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(boxes.Texts.size(), 1);
}

TEST_F(MainWindowNetTest, ClosingDuringAnyLongOperationStopsItAtOnceAndSaves)
{
    // .50 answers, .60 is silent: every wait of the operations below is long.
    const QJsonArray plant{SimDevice(50, "00-20-4A-00-00-50", {{"type", "NBQ-100"}}),
                           SimDevice(60, "00-20-4A-00-00-60", {{"silent", true}})};
    // ntohl turns the in_addr's network-order value into a host-order number, the form in which
    // SearchDevicesInRange receives the range bounds.
    const auto uint32Of = [](const QString& ip) { in_addr a{}; StrToIP(ip.toStdString(), a); return ntohl(a.s_addr); };
    // Each entry names one long operation and the UI action that starts it. The loop below runs
    // them one by one under the same close-and-check sequence.
    const struct {
        const char* name;
        std::function<void(TMainForm&)> start;
    } operations[] = {
        {"broadcast search", [](TMainForm& f) { f.PageNet->BtnSearchDevicesBroadcast->click(); }},
        {"range search",
         [&](TMainForm& f) {
             // The range from host 40 to host 70 includes silent host 60 and addresses nobody
             // answers, so the search has waits left when the window closes.
             f.RunOperation([&f, &uint32Of]() -> QCoro::Task<> {
                 co_await f.Discovery().SearchDevicesInRange(uint32Of(LanIp(40)), uint32Of(LanIp(70)));
             });
         }},
        {"address by MAC, the restart wait",
         [](TMainForm& f) {
             f.PageNet->LowerPanel->EMAC->setText("00-20-4A-00-00-50");
             f.PageNet->LowerPanel->EIPAssign->clear();
             f.PageNet->LowerPanel->BtnAssignIPByMAC->click();
         }},
        {"address by MAC, the ping of a free address",
         [](TMainForm& f) {
             f.PageNet->LowerPanel->EMAC->setText("00-20-4A-00-00-50");
             // Host 77 belongs to no simulated device, so the ping goes unanswered.
             f.PageNet->LowerPanel->EIPAssign->setText(LanIp(77));
             f.PageNet->LowerPanel->BtnAssignIPByMAC->click();
         }},
        {"communication test of a silent device",
         [](TMainForm& f) {
             f.PageNet->SetSelectedDeviceIP(LanIp(60));
             f.PageNet->BtnTest->click();
         }},
        {"ping of an address nobody has",
         [](TMainForm& f) {
             // A device is selected, but the address field is set to host 99, which has no device.
             // The ping waits for a reply that never comes.
             f.PageNet->SetSelectedDeviceIP(LanIp(50));
             f.PageNet->LowerPanel->EDevIP->setText(LanIp(99));
             f.PageNet->LowerPanel->BtnPingIP->click();
         }},
        {"reading a silent device's record",
         [](TMainForm& f) {
             f.PageNet->SetSelectedDeviceIP(LanIp(60));
             // Emitted directly, without going through a button on the panel.
             Q_EMIT f.PageNet->LowerPanel->LoadConfigRequested();
         }},
    };
    // Each operation gets its own simulator, ini and list file, so leftovers from one cannot
    // affect the next.
    for (const auto& operation : operations) {
        // Failures are labelled with the operation's name.
        SCOPED_TRACE(operation.name);
        DevSimProcess sim;
        ASSERT_TRUE(sim.start(SimPlant(plant, QJsonObject{{"restart_ms", 300}}))) << sim.errorString().toStdString();
        QFile::remove(IniPath());
        // Both devices in a list file. The start-up reopens it instead of searching, so the only
        // traffic before the operation is the polling.
        SaveDeviceListFile(dir.filePath("plant.qra"), {{LanIp(50), "00-20-4A-00-00-50", "", "", "", ""},
                                                       {LanIp(60), "00-20-4A-00-00-60", "", "", "", ""}},
                           QStringLiteral("4.1.0.0"));
        WriteIni(QStringLiteral("[QRA]\nShowInfo=0\nFileName=%1\n").arg(dir.filePath("plant.qra")).toUtf8());
        TBoxAnswerer boxes(QList<TBoxAnswerer::TExpected>{});  // none at all
        TMainForm form(TMainForm::TOptions{IniPath(), XPORT_UDP_PORT, 100});
        form.show();
        // Wait until the list file is loaded, so the operation has both devices to work with.
        ASSERT_TRUE(WaitUntil([&] { return form.DeviceListModel().Count() == 2; }, kWaitMs));
        operation.start(form);
        ASSERT_TRUE(WaitUntil([&] { return form.Activity().LiveTasks() > 0; }, kWaitMs));
        RunEventsFor(300);  // well inside its wait
        ASSERT_GT(form.Activity().LiveTasks(), 0);

        // The operations' own waits had seconds left (all but the broadcast
        // search's): a window that closes well before that stopped its
        // operation rather than waited it out.
        // The bound leaves room for a loaded machine and the sanitizers; the
        // time itself is the stall benchmark's business.
        QElapsedTimer closing;
        closing.start();
        form.close();
        // Closing may complete through the event loop, so the test waits up to 5 s for the window
        // to hide. The 2 s bound is checked separately.
        ASSERT_TRUE(WaitUntil([&] { return !form.isVisible(); }, 5000)) << "still open";
        EXPECT_LT(closing.elapsed(), 2000);
        // Closing must leave no live task and no busy state.
        EXPECT_EQ(form.Activity().LiveTasks(), 0);
        EXPECT_FALSE(form.IsBusy());
        EXPECT_EQ(LoadSettings(IniPath(), TSettings{}).Window.Width, form.width());  // saved on the way out
        const std::size_t closed = sim.log().size();
        // 700 ms with nothing sent to the simulator shows the stopped operation left no timers or
        // retries behind.
        EXPECT_FALSE(sim.waitForLog([](const DevSimLogLine& l) { return l.dir == "in"; }, closed, 700))
            << "sent after closing";
        EXPECT_EQ(boxes.Problems(), "");
    }
}

TEST_F(MainWindowNetTest, BackgroundFailuresDoNotHideWhatAUserOperationReported)
{
    // A manual clock starting at 50000 replaces the tick clock, so the 30 s hold is tested without
    // real waiting.
    TManualClock clock(50000);
    SetTickClock(&clock);
    TMainForm form(TMainForm::TOptions{IniPath()});
    const QString failed = QStringLiteral("Unable to send a datagram");
    // No user status has been shown yet, so the background failure is displayed.
    form.ShowBackgroundStatus(failed);
    EXPECT_EQ(form.MainStatusBar()->StatusText(), failed);  // nothing to hide yet
    const QString written = QString::fromUtf8("Nastavení bylo uloženo do zařízení!");
    // A user operation's status, shown at tick 50000.
    form.ShowStatus(written);
    // Tick 79000, 29 s after the user status. The background failure must not replace it.
    clock.Advance(29000);
    form.ShowBackgroundStatus(failed);
    EXPECT_EQ(form.MainStatusBar()->StatusText(), written);
    // Tick 80000, a full 30 s after it. The next background failure is displayed again.
    clock.Advance(1000);
    form.ShowBackgroundStatus(failed);
    EXPECT_EQ(form.MainStatusBar()->StatusText(), failed);
    // Restores the tick clock for later tests. It runs even after a failed EXPECT, since EXPECT
    // does not return.
    SetTickClock(nullptr);
}

TEST_F(MainWindowNetTest, SettingsThatCannotBeSavedOnClosingAreReported)
{
    // A file named "blocked" where the ini's folder would be. "blocked/qra.ini" therefore cannot
    // be created.
    QFile blocker(dir.filePath(QStringLiteral("blocked")));  // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    TBoxAnswerer boxes;
    TMainForm form(TMainForm::TOptions{dir.filePath(QStringLiteral("blocked/qra.ini")), XPORT_UDP_PORT, 60000});
    form.show();
    form.close();
    // Exactly one box, shown when closing, and none at start-up.
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(boxes.Texts.first().startsWith(QString::fromUtf8("Nelze uložit soubor"))) << boxes.Texts.first().toStdString();
}

TEST_F(MainWindowNetTest, TheLastListFileIsReopenedInsteadOfSearching)
{
    DevSimProcess sim;
    ASSERT_TRUE(sim.start(SimPlant(kPlant))) << sim.errorString().toStdString();
    const QString listPath = dir.filePath(QStringLiteral("plant.qra"));
    // Host 51 comes first and host 50 has an empty MAC. The checks below depend on both: the list
    // keeps file order, and loading fills in the missing MAC.
    SaveDeviceListFile(listPath, {{LanIp(51), "00-20-4A-A1-45-10", "NBQ-400", "x", "6.9", "X6"}, {LanIp(50), "", "", "", "", ""}},
                       QStringLiteral("4.20.10.15"));
    WriteIni(QStringLiteral("[QRA]\nShowInfo=0\nFileName=%1\n").arg(listPath).toUtf8());

    TMainForm form(TMainForm::TOptions{IniPath()});
    form.show();
    ASSERT_TRUE(WaitUntil([&] { return form.DeviceListModel().Count() == 2; }, kWaitMs));
    // The title starts with the list file's base name.
    EXPECT_EQ(form.windowTitle(), QStringLiteral("plant - QRA " QRA_VERSION " | KORVEX"));
    EXPECT_EQ(Column(form, dlcIP), (QStringList{LanIp(51), LanIp(50)}));  // file order, not sorted
    EXPECT_EQ(form.PageNet->SelectedDeviceIP(), LanIp(51));

    // No broadcast: the polling asks the listed devices directly and loads them.
    ASSERT_TRUE(WaitUntil([&] { return TDeviceList::IsDeviceConfigLoaded(form.DeviceListModel().Item(1)); }, kWaitMs));
    // A 10 ms wait scans the whole log gathered so far, which is enough to show no broadcast was
    // sent.
    EXPECT_FALSE(sim.waitForLog(IsBroadcastF6, 0, 10));
    EXPECT_EQ(Column(form, dlcMAC)[1], "00-20-4A-A1-44-B3");

    // A save that fails keeps the name.
    EXPECT_THROW(form.PageNet->DeviceListMenu()->SaveDeviceList(dir.filePath(QStringLiteral("missing/other.qra"))), QraError);
    EXPECT_EQ(form.PageNet->FileName(), listPath);

    // Delete removes the selected entry and selects the one now in its place,
    // or the new last one; Ctrl+Delete clears the list and the title.
    form.DeviceListModel().AddDeviceItem(LanIp(99), QString());
    TDeviceListView* view = form.PageNet->DeviceList;
    form.PageNet->SetSelectedDeviceIP(LanIp(50));
    // Deleting host 50 in row 1 moves 99 into that row, and 99 becomes selected.
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(Column(form, dlcIP), (QStringList{LanIp(51), LanIp(99)}));
    EXPECT_EQ(form.PageNet->SelectedDeviceIP(), LanIp(99));
    // Deleting 99, now the last row, selects the new last entry, 51.
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(form.PageNet->SelectedDeviceIP(), LanIp(51));
    form.DeviceListModel().AddDeviceItem(LanIp(98), QString());
    // Ctrl+Delete clears every row, the file name and the file part of the title.
    QTest::keyClick(view, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(form.DeviceListModel().Count(), 0);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("QRA " QRA_VERSION " | KORVEX"));
    EXPECT_TRUE(form.PageNet->FileName().isEmpty());
}

TEST_F(MainWindowNetTest, AListGivenOnTheCommandLineIsOpenedInsteadOfTheLastOne)
{
    DevSimProcess sim;
    ASSERT_TRUE(sim.start(SimPlant(kPlant))) << sim.errorString().toStdString();
    const QString lastPath = dir.filePath(QStringLiteral("last.qra"));
    const QString givenPath = dir.filePath(QStringLiteral("given.qra"));
    // The last list and the given list hold different hosts, so the row check tells which file was
    // opened.
    SaveDeviceListFile(lastPath, {{LanIp(50), "", "", "", "", ""}}, QStringLiteral(QRA_VERSION));
    SaveDeviceListFile(givenPath, {{LanIp(52), "", "", "", "", ""}, {LanIp(51), "", "", "", "", ""}},
                       QStringLiteral(QRA_VERSION));
    WriteIni(QStringLiteral("[QRA]\nShowInfo=0\nFileName=%1\n").arg(lastPath).toUtf8());

    TMainForm::TOptions options{IniPath()};
    options.listFile = givenPath;
    {
        TMainForm form(options);
        form.show();
        ASSERT_TRUE(WaitUntil([&] { return form.DeviceListModel().Count() == 2; }, kWaitMs));
        EXPECT_EQ(Column(form, dlcIP), (QStringList{LanIp(52), LanIp(51)}));
        EXPECT_EQ(form.PageNet->FileName(), givenPath);
        // Opening a given list also means no broadcast search.
        EXPECT_FALSE(sim.waitForLog(IsBroadcastF6, 0, 10));
        form.close();
    }
    // The given list is now the last one.
    QFile ini(IniPath());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    // After closing, the ini's FileName points to the given list.
    EXPECT_TRUE(QString::fromUtf8(ini.readAll()).contains(QStringLiteral("FileName=") + givenPath));

    // A given list that cannot be read is reported; the last list stays the last one.
    WriteIni(QStringLiteral("[QRA]\nShowInfo=0\nFileName=%1\n").arg(lastPath).toUtf8());
    options.listFile = dir.filePath(QStringLiteral("gone.qra"));
    TBoxAnswerer boxes;
    TMainForm form(options);
    form.show();
    // Exactly one box for the unreadable file.
    ASSERT_TRUE(WaitUntil([&] { return boxes.Texts.size() == 1; }, kWaitMs));
    // Nothing is loaded in its place, and the remembered file name stays the last list's path.
    EXPECT_EQ(form.DeviceListModel().Count(), 0);
    EXPECT_EQ(form.PageNet->FileName(), lastPath);
}

TEST_F(MainWindowNetTest, AMissingListFileMeansASearch)
{
    DevSimProcess sim;
    ASSERT_TRUE(sim.start(SimPlant(kPlant))) << sim.errorString().toStdString();
    // No ShowInfo key, and a list file that does not exist, so the start-up falls back to a
    // search.
    WriteIni(QStringLiteral("[QRA]\nFileName=%1\n").arg(dir.filePath(QStringLiteral("gone.qra"))).toUtf8());

    TMainForm form(TMainForm::TOptions{IniPath()});
    form.show();
    EXPECT_EQ(form.MainPager->currentWidget(), form.PageInfo);  // shown at start by default
    ASSERT_TRUE(sim.waitForLog(IsBroadcastF6, 0, kWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return !form.IsBusy() && form.DeviceListModel().Count() == 3; }, kWaitMs));
    // The first entry is selected after the search, even with the list not on screen.
    EXPECT_EQ(form.PageNet->SelectedDeviceIP(), LanIp(50));
}

TEST_F(MainWindowNetTest, TheSelectedDeviceGetsItsSetupPageAndNetworkParameters)
{
    DevSimProcess sim;
    // One device per setup page, plus host 58 for a type that has no page. The channel settings
    // differ so each page shows its own values.
    const QJsonArray plant{
        SimDevice(50, "00-20-4A-00-00-50", {{"type", "BQ-100"}, {"description", "Kotelna"}}),
        SimDevice(51, "00-20-4A-00-00-51", {{"type", "NBQ-200"}, {"channel1", QJsonObject{{"interface_mode", "0x7F"}, {"baud", 19200}}}}),
        SimDevice(52, "00-20-4A-00-00-52", {{"type", "NBQ-TQV"}, {"channel2", QJsonObject{{"local_port", 10002}}}}),
        SimDevice(53, "00-20-4A-00-00-53", {{"type", "NBQ-400"}, {"channel1", QJsonObject{{"local_port", 502}}}}),
        SimDevice(54, "00-20-4A-00-00-54", {{"type", "TQV-500"}}),
        SimDevice(55, "00-20-4A-00-00-55", {{"type", "PMW-60"}}),
        SimDevice(56, "00-20-4A-00-00-56", {{"type", "PMV-70"}}),
        SimDevice(57, "00-20-4A-00-00-57", {{"type", "ZQS-16"}}),
        SimDevice(58, "00-20-4A-00-00-58", {{"type", "MW-60"}}),
    };
    ASSERT_TRUE(sim.start(SimPlant(plant, QJsonObject{{"restart_ms", 300}}))) << sim.errorString().toStdString();
    WriteIni("[QRA]\nShowInfo=0\n");
    TBoxAnswerer boxes;
    TMainForm form(TMainForm::TOptions{IniPath()});
    // A fixed size so the screenshots are comparable.
    form.resize(1284, 806);
    form.show();
    // Every row's configuration must be loaded, because the page chosen depends on the type read
    // from the device.
    ASSERT_TRUE(WaitUntil(
        [&] {
            TDeviceList& list = form.DeviceListModel();
            if (form.IsBusy() || list.Count() != 9) return false;
            for (int row = 0; row < list.Count(); ++row)
                if (!TDeviceList::IsDeviceConfigLoaded(list.Item(row))) return false;
            return true;
        },
        kWaitMs));

    using P = TSetupPageId;
    const std::pair<int, P> expected[] = {{50, P::NBQ100}, {51, P::NBQ200}, {52, P::NBQTQV}, {53, P::NBQ400},
                                          {54, P::TQV500}, {55, P::PMW60},  {56, P::PMV70},  {57, P::ZQ}};
    TSetupPager* pager = form.PageNet->SetupDevPager;
    for (const auto& [host, page] : expected) {
        form.PageNet->SetSelectedDeviceIP(LanIp(host));
        EXPECT_EQ(pager->CurrentPageId(), page) << host;
        // Each screenshot is named after the selected device's type.
        EXPECT_TRUE(SaveScreenshot(&form, QStringLiteral("main_setup_%1").arg(form.PageNet->SelectedDeviceType())));
    }
    // "PMX-60" has no page: the last one stays.
    form.PageNet->SetSelectedDeviceIP(LanIp(58));
    // Device 58 reports "MW-60" but is shown as "PMX-60". With no page for that type, the pager
    // keeps the page of host 57, which was selected last.
    EXPECT_EQ(form.PageNet->SelectedDeviceType(), "PMX-60");
    EXPECT_EQ(pager->CurrentPageId(), P::ZQ);

    // The network parameters of the selected device, and its MAC for assignment.
    form.PageNet->SetSelectedDeviceIP(LanIp(51));
    TNetworkParamsPanel* panel = form.PageNet->LowerPanel;
    EXPECT_EQ(panel->EDevIP->text(), LanIp(51));
    EXPECT_EQ(panel->EDevMask->text(), "255.255.255.0");
    EXPECT_EQ(panel->EMAC->text(), "00-20-4A-00-00-51");
    EXPECT_TRUE(panel->LNWCfg->text().contains(LanIp(51)));
    EXPECT_TRUE(SaveScreenshot(&form, QStringLiteral("main_network_selected_device")));

    // "Nastavit!" on the NBQ-200 page writes the record and reports the restart.
    const std::size_t mark = sim.log().size();
    pager->BtnNBQ200SetupClick();
    // An "FA" line from host 51's MAC is the record write.
    EXPECT_TRUE(sim.waitForLog([](const DevSimLogLine& l) { return l.is("in", "00-20-4A-00-00-51", "FA"); }, mark, kWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return !boxes.Texts.isEmpty(); }, kWaitMs));
    EXPECT_EQ(boxes.Texts.last(),
              QString::fromUtf8("Nastavení bylo uloženo do zařízení! Nyní probíhá jeho restart (10-15 sekund)..."));

    // The connectivity watch fills the adapter list, the adapter lines and the
    // local network in the status bar.
    ASSERT_TRUE(WaitUntil([&] { return form.PageNet->CBAdapters->count() >= 2; }, kWaitMs));
    EXPECT_EQ(form.PageNet->CBAdapters->itemText(0), QString::fromUtf8("<výchozí adaptér>"));
    // The adapter's address and the gateway come from QRA_PC_IP and QRA_LAN_IP in the environment.
    EXPECT_EQ(form.PageNet->CBAdapters->itemText(1), QStringLiteral("qpc0 (%1)").arg(qEnvironmentVariable("QRA_PC_IP")));
    EXPECT_EQ(form.MainStatusBar()->NetworkText(),
              QString::fromUtf8("IP: %1, Maska: 255.255.255.0, Brána: %2")
                  .arg(qEnvironmentVariable("QRA_PC_IP"), qEnvironmentVariable("QRA_LAN_IP")));
    // The information page lists the adapters as well.
    EXPECT_TRUE(form.PageInfo->MInfo->toPlainText().startsWith("[Adapter1]\nDescription=qpc0\n"));
    form.MainPager->setCurrentWidget(form.PageInfo);
    EXPECT_TRUE(SaveScreenshot(&form, QStringLiteral("main_info_adapters")));
}

// The page of the older ZQ modules has no type of its own: the technician
// picks it by its tab, and from it opens the ZQS-16 dialog.
TEST_F(MainWindowNetTest, TheOlderZQModulesPageAndTheZQS16DialogAreReachedByTheirTab)
{
    DevSimProcess sim;
    const QJsonArray plant{SimDevice(80, "00-20-4A-D4-80-01", {{"type", "ZQS-16"}}),
                           SimDevice(81, "00-20-4A-D4-80-02", {{"type", "ZQR-16"}})};
    ASSERT_TRUE(sim.start(SimPlant(plant))) << sim.errorString().toStdString();
    WriteIni("[QRA]\nShowInfo=0\n");
    TMainForm form(TMainForm::TOptions{IniPath()});
    form.resize(1284, 806);
    form.show();
    ASSERT_TRUE(WaitUntil(
        [&] {
            TDeviceList& list = form.DeviceListModel();
            if (form.IsBusy() || list.Count() != 2) return false;
            for (int row = 0; row < list.Count(); ++row)
                if (!TDeviceList::IsDeviceConfigLoaded(list.Item(row))) return false;
            return true;
        },
        kWaitMs));
    TSetupPager* pager = form.PageNet->SetupDevPager;
    form.PageNet->SetSelectedDeviceIP(LanIp(80));
    ASSERT_EQ(pager->CurrentPageId(), TSetupPageId::ZQ);

    // The tab, brought into view with the bar's arrows when the bar is too
    // narrow for all of them, as a user would.
    QTabBar* tabs = pager->tabBar();
    // The tab is looked up by its page rather than by a fixed index.
    const int index = pager->indexOf(pager->PageZQOld);
    ASSERT_EQ(tabs->tabText(index), QString::fromUtf8("Staré ZQS, ZQR..."));
    for (int step = 0; step < 20 && !tabs->rect().contains(tabs->tabRect(index)); ++step)
        for (QToolButton* arrow : tabs->findChildren<QToolButton*>())
            if (arrow->isVisible() && arrow->arrowType() == (tabs->tabRect(index).left() < 0 ? Qt::LeftArrow : Qt::RightArrow))
                arrow->click();
    ASSERT_TRUE(tabs->rect().contains(tabs->tabRect(index)));
    // Clicking the centre of the tab, as a user would, rather than setting the page in code.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    ASSERT_EQ(pager->CurrentPageId(), TSetupPageId::ZQOld);
    EXPECT_TRUE(SaveScreenshot(&form, QStringLiteral("main_setup_older_zq")));

    // While it shows, another ZQ module keeps it.
    form.PageNet->SetSelectedDeviceIP(LanIp(81));
    // Selecting another ZQ-type module while the older-module page shows keeps that page.
    EXPECT_EQ(pager->CurrentPageId(), TSetupPageId::ZQOld);

    // "Další nastavení..." opens the ZQS-16 dialog.
    QLabel* more = pager->PageZQOld->LMoreSettings;
    ASSERT_TRUE(more->isVisible());
    // The click lands 8 px into the label's contents, halfway down its height.
    QTest::mouseClick(more, Qt::LeftButton, {}, QPoint(more->contentsRect().left() + 8, more->height() / 2));
    // The dialog pointer is checked for null before visibility, since the dialog may not exist
    // yet.
    ASSERT_TRUE(WaitUntil([&] { return form.CfgZQS16Form() && form.CfgZQS16Form()->isVisible(); }, kWaitMs));
    form.CfgZQS16Form()->close();
}

TEST_F(MainWindowNetTest, TypeOfAnOlderDeviceIsSetFromTheListMenu)
{
    DevSimProcess sim;
    const QJsonArray plant{SimDevice(50, "00-20-4A-00-00-50", {{"type", "NBQ-100"}}),
                           SimDevice(51, "00-20-4A-00-00-51", {{"type", "MW-60"}})};
    ASSERT_TRUE(sim.start(SimPlant(plant, QJsonObject{{"restart_ms", 300}}))) << sim.errorString().toStdString();
    WriteIni("[QRA]\nShowInfo=0\n");
    TMainForm form(TMainForm::TOptions{IniPath()});
    form.show();
    ASSERT_TRUE(WaitUntil([&] { return !form.IsBusy() && form.DeviceListModel().Count() == 2; }, kWaitMs));
    // The chooser is looked up by this test but shown by the menu action.
    TChooseDTypeForm* chooser = form.PageNet->ChooseDTypeForm();

    // Answers the chooser once it shows: `pick` acts on it, then OK.
    int shown = 0;
    // Empty means OK with the preselected type.
    std::function<void()> pick;
    // MenuDeviceSetTypeClick is awaited while the chooser is open, so the answer has to come from
    // this 10 ms timer polling for the chooser.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!chooser->isVisible()) return;
        ++shown;
        if (pick) pick();
        chooser->BtnOK->click();
    });
    watch.start(10);
    {
        // No box at all is expected within this scope.
        TBoxAnswerer none(QList<TBoxAnswerer::TExpected>{});

        // A device shown as "PMX-60" is not offered the chooser at all.
        form.PageNet->SetSelectedDeviceIP(LanIp(51));
        // The "PMX-60" device returns without opening the chooser.
        Await(form.PageNet->MenuDeviceSetTypeClick());
        EXPECT_EQ(shown, 0);

        // The current type chosen again: nothing asked, nothing written.
        form.PageNet->SetSelectedDeviceIP(LanIp(50));
        // The chooser opens preselected with the device's current type. Confirming that same type
        // writes nothing and asks nothing.
        pick = [&] { EXPECT_EQ(chooser->CBType->currentText(), "NBQ-100"); };
        Await(form.PageNet->MenuDeviceSetTypeClick());
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(none.Problems(), "");
    }

    // "x" and OK, but "Storno" to the warning question: nothing is written.
    const QString question = QString::fromUtf8("Pozor! Na zařízení IP(%1), MAC(00-20-4A-00-00-50) se chystáte nastavit "
                                               "typ!\r\n\r\nJste si jistí, že připojené zařízení je opravdu \"\"?"
                                               "\r\n\r\nPokračovat?").arg(LanIp(50));
    pick = [&] { chooser->SpeedButton1->click(); };
    {
        // Answering "Storno" to the warning must end the action before any write.
        TBoxAnswerer declined({{question, "Storno"}});
        Await(form.PageNet->MenuDeviceSetTypeClick());
        EXPECT_EQ(declined.Problems(), "");
    }
    // No "FA" write from host 50 anywhere in the log so far.
    EXPECT_FALSE(sim.waitForLog([](const DevSimLogLine& l) { return l.is("in", "00-20-4A-00-00-50", "FA"); }, 0, 300));

    // Again with OK: the type is cleared.
    TBoxAnswerer confirmed({{question, "OK"},
                            {QString::fromUtf8("Nastavení typu bylo uloženo do zařízení! Nyní probíhá jeho restart "
                                               "(10-15 sekund)..."),
                             "OK"}});
    Await(form.PageNet->MenuDeviceSetTypeClick());
    EXPECT_EQ(confirmed.Problems(), "");
    // Searching from index 0 finds this round's write, because the declined round wrote nothing.
    const auto write = sim.waitForLog([](const DevSimLogLine& l) { return l.is("in", "00-20-4A-00-00-50", "FA"); }, 0, kWaitMs);
    ASSERT_TRUE(write);
    // The 16 bytes from offset 52 (4 + 48) of the written record must all be zero, where the
    // cleared type is expected.
    EXPECT_EQ(write->bytes.mid(4 + 48, 16), QByteArray(16, '\0'));
}

TEST_F(MainWindowNetTest, TheLimitsOfALargePlantAreExplainedInABoxOncePerRun)
{
    QJsonArray devices;
    // Twelve devices, hosts 100 to 111. The last MAC byte is the host number in two lowercase hex
    // digits: 100 gives "00-20-4A-6D-00-64" and 111 gives "...-6f".
    for (int i = 100; i < 112; ++i)
        devices.append(SimDevice(i, QStringLiteral("00-20-4A-6D-00-%1").arg(i, 2, 16, QChar('0')).toLatin1().constData()));
    DevSimProcess sim;
    ASSERT_TRUE(sim.start(SimPlant(devices))) << sim.errorString().toStdString();
    WriteIni("[QRA]\nShowInfo=0\n");

    TMainForm form(TMainForm::TOptions{IniPath()});
    // A neighbour table of 8 entries makes these 12 devices a large plant.
    TDiscoveryLimits limits = form.Discovery().Limits();
    limits.neighbourLimit = 8;
    form.Discovery().SetLimits(limits);
    // Created after the form but before show(), so it catches the box the start-up search raises.
    TBoxAnswerer boxes;
    form.show();

    // The search must be over and exactly one box shown.
    ASSERT_TRUE(WaitUntil([&] { return !form.IsBusy() && boxes.Texts.size() == 1; }, kWaitMs)) << boxes.Texts.size();
    EXPECT_TRUE(form.MainStatusBar()->StatusText().startsWith(
        QString::fromUtf8("Bylo nalezeno 12 zařízení! Systémová tabulka sousedů (ARP, 8 záznamů) je plná")))
        << form.MainStatusBar()->StatusText().toStdString();
    // The box includes the sysctl command that raises the neighbour-table limit.
    EXPECT_TRUE(boxes.Texts[0].contains("sysctl -w net.ipv4.neigh.default.gc_thresh3=2048")) << boxes.Texts[0].toStdString();
    // Every device's configuration still loads despite the full table.
    for (int row = 0; row < form.DeviceListModel().Count(); ++row)
        EXPECT_TRUE(TDeviceList::IsDeviceConfigLoaded(form.DeviceListModel().Item(row))) << row;

    // The next search shows no box again.
    form.PageNet->BtnSearchDevicesBroadcast->click();
    // Wait for the search to start before waiting for it to end, so an idle state before it
    // started is not mistaken for its end.
    ASSERT_TRUE(WaitUntil([&] { return form.IsBusy(); }, kWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return !form.IsBusy(); }, kWaitMs));
    // A further 200 ms lets a late box appear before the count is checked.
    RunEventsFor(200);
    EXPECT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(boxes.Problems().isEmpty()) << boxes.Problems().toStdString();
}
