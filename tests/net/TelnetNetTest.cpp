// The Telnet page against qra-devsim's setup console on port 9999 of a
// simulated device: negotiation without option bytes in the text, keys
// reaching the device, "Odpojit", the device closing, a refused connection,
// and the address of the selected device.
#include "DevSimProcess.h"
#include "GuiTestSupport.h"
#include "PlantBuilder.h"

#include "app/Activity.h"
#include "terminals/ui/TelnetPage.h"
#include "terminals/ui/TerminalText.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <gtest/gtest.h>

namespace {

constexpr int kWaitMs = 8000;
const char* kMac = "00-20-4A-A1-44-B3";

class TelnetNetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.start(SimPlant({SimDevice(50, kMac)}))) << sim.errorString().toStdString();
        QObject::connect(&activity, &TActivity::statusChanged, [this](const QString& t) { statuses << t; });
        QObject::connect(&activity, &TActivity::failed, [this](const QString& t) {
            statuses << t;
            failures << t;
        });
        page.resize(900, 600);
        page.show();
    }
    QString Status() const { return statuses.isEmpty() ? QString() : statuses.last(); }
    bool Connect(const QString& port)
    {
        page.ETelnetIP->setText(LanIp(50));
        page.ETelnetPort->setText(port);
        QSignalSpy connected(&page.TelnetClient(), &TTelnetSession::sessionConnected);
        page.BtnTelnetConnect->click();
        return WaitUntil([&] { return connected.size() == 1; }, kWaitMs);
    }

    DevSimProcess sim;
    TActivity activity;
    TTelnetPage page{activity};
    QStringList statuses;
    QStringList failures;
};

}  // namespace

TEST_F(TelnetNetTest, ShowsTheSetupConsoleAndSendsKeys)
{
    ASSERT_TRUE(Connect("9999"));
    EXPECT_TRUE(failures.isEmpty()) << failures.join(" | ").toStdString();
    EXPECT_TRUE(statuses.contains(QStringLiteral("Probíhá připojování přes TELNET...")));
    EXPECT_EQ(Status(), QString());
    EXPECT_FALSE(page.BtnTelnetConnect->isEnabled());
    EXPECT_FALSE(page.ETelnetIP->isEnabled());
    EXPECT_TRUE(page.BtnTelnetDisconnect->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return page.MemoTelnet->toPlainText().contains("Press Enter for Setup Mode"); }, kWaitMs));
    const auto ttype = sim.waitForLog([](const DevSimLogLine& l) { return l.what == "telnet terminal type"; }, 0, kWaitMs);
    ASSERT_TRUE(ttype);
    EXPECT_EQ(ttype->json.value("ttype").toString(), "VT100");

    const std::size_t mark = sim.log().size();
    QTest::keyClick(page.MemoTelnet, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return page.MemoTelnet->toPlainText().endsWith("Your choice ? "); }, kWaitMs));
    QTest::keyClick(page.MemoTelnet, Qt::Key_1);
    ASSERT_TRUE(sim.waitForLog([](const DevSimLogLine& l) { return l.what == "telnet data" && l.dir == "in" && l.bytes == "1"; },
                               mark, kWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return page.MemoTelnet->toPlainText().endsWith("Your choice ? 1"); }, kWaitMs))
        << "the device's echo, once: nothing is echoed locally";
    // Option bytes (IAC 255, WILL 251, DO 253, ...) never reach the text.
    EXPECT_FALSE(page.MemoTelnet->toPlainText().contains("<#")) << page.MemoTelnet->toPlainText().toStdString();
    EXPECT_TRUE(SaveScreenshot(&page, "telnet-page"));

    // The address follows the selected device only while no session is open.
    page.SelectedDeviceChanged(LanIp(77));
    EXPECT_EQ(page.ETelnetIP->text(), LanIp(50));

    QSignalSpy closed(&page.TelnetClient(), &TTelnetSession::sessionClosed);
    page.BtnTelnetDisconnect->click();
    ASSERT_TRUE(WaitUntil([&] { return closed.size() == 1; }, kWaitMs));
    EXPECT_EQ(Status(), QStringLiteral("Připojení přes TELNET bylo zrušeno!"));
    EXPECT_TRUE(page.BtnTelnetConnect->isEnabled());
    EXPECT_TRUE(page.MemoTelnet->toPlainText().contains("Your choice ?")) << "the text stays";
    page.SelectedDeviceChanged(LanIp(77));
    EXPECT_EQ(page.ETelnetIP->text(), LanIp(77));
}

TEST_F(TelnetNetTest, TheDeviceClosingEndsTheSession)
{
    ASSERT_TRUE(Connect("9999"));
    ASSERT_TRUE(WaitUntil([&] { return page.MemoTelnet->toPlainText().contains("Press Enter"); }, kWaitMs));
    QSignalSpy closed(&page.TelnetClient(), &TTelnetSession::sessionClosed);
    QTest::keyClick(page.MemoTelnet, Qt::Key_Return);
    QTest::keyClick(page.MemoTelnet, Qt::Key_8);
    QTest::keyClick(page.MemoTelnet, Qt::Key_Return);
    ASSERT_TRUE(WaitUntil([&] { return closed.size() == 1; }, kWaitMs));
    EXPECT_EQ(closed[0][0].toInt(), 0);
    EXPECT_EQ(Status(), QStringLiteral("Připojení přes TELNET bylo zrušeno!"));
    EXPECT_TRUE(page.MemoTelnet->toPlainText().contains("Exiting without save"));
    EXPECT_TRUE(page.MemoTelnet->toPlainText().contains("\n**** Remote has closed ****\n"));
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(TelnetNetTest, ARefusedConnectionIsReportedOnceWithTheSystemsCode)
{
    ASSERT_TRUE(Connect("9998"));
    RunEventsFor(300);
    const QString refused = QStringLiteral("%1 (111)").arg(QStringLiteral("Connection refused"));
    EXPECT_EQ(failures, QStringList{refused}) << "status text and error box";
    EXPECT_EQ(Status(), refused) << "no \"bylo zrušeno\" follows";
    EXPECT_TRUE(page.BtnTelnetConnect->isEnabled());
    EXPECT_FALSE(page.BtnTelnetDisconnect->isEnabled());

    // A port that is no port fails the same way.
    failures.clear();
    ASSERT_TRUE(Connect("99999"));
    EXPECT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.value(0).endsWith("(22)")) << failures.value(0).toStdString();
}

TEST_F(TelnetNetTest, TheShortcutConnectsToTheSetupPortButNeverReconnects)
{
    page.ETelnetPort->setText("23");
    QSignalSpy connected(&page.TelnetClient(), &TTelnetSession::sessionConnected);
    page.TelnetSetup(LanIp(50));
    ASSERT_TRUE(WaitUntil([&] { return connected.size() == 1; }, kWaitMs));
    EXPECT_EQ(connected[0][0].toInt(), 0);
    EXPECT_EQ(page.ETelnetPort->text(), "9999");
    ASSERT_TRUE(WaitUntil([&] { return page.MemoTelnet->toPlainText().contains("Press Enter"); }, kWaitMs));
    const QString shown = page.MemoTelnet->toPlainText();

    page.TelnetSetup(LanIp(77));
    RunEventsFor(300);
    EXPECT_EQ(page.ETelnetIP->text(), LanIp(77)) << "the fields are rewritten";
    EXPECT_EQ(connected.size(), 1) << "but the session stays";
    EXPECT_EQ(page.MemoTelnet->toPlainText(), shown);
}
