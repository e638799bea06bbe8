// The serial terminal page against qra-devsim's serial console on a
// pseudo-terminal, reached through a [COMPorts] mapping: a missing port,
// connecting, typing without local echo, the automatic entry into the setup
// mode after a power cycle, and a device unplugged while open.
#include "DevSimProcess.h"
#include "GuiTestSupport.h"
#include "PlantBuilder.h"

#include "app/Activity.h"
#include "app/ui/LinkLabel.h"
#include "terminals/ui/SerialTermPage.h"
#include "terminals/ui/TerminalText.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <gtest/gtest.h>

namespace {

constexpr int kWaitMs = 8000;

struct Recorder {
    explicit Recorder(TActivity& activity)
    {
        QObject::connect(&activity, &TActivity::statusChanged, [this](const QString& t) { status = t; });
        QObject::connect(&activity, &TActivity::failed, [this](const QString& t) {
            status = t;
            failures << t;
        });
    }
    QString status;
    QStringList failures;
};

std::vector<DevSimLogLine> SerialIn(const DevSimProcess& sim, std::size_t from)
{
    std::vector<DevSimLogLine> lines;
    const auto all = sim.log();
    for (std::size_t i = from; i < all.size(); ++i)
        if (all[i].dir == "in" && all[i].src == "serial") lines.push_back(all[i]);
    return lines;
}

}  // namespace

TEST(SerialTermNetTest, ConnectsTypesEntersSetupModeAndSurvivesUnplugging)
{
    QTemporaryDir dir;
    const QString pathFile = dir.filePath("serial-path");
    DevSimProcess sim;
    ASSERT_TRUE(sim.start(SimPlant({SimDevice(50, "00-20-4A-A1-44-B3")}),
                          {"--serial", pathFile, "--serial-window-ms", "1500"}))
        << sim.errorString().toStdString();
    QFile file(pathFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString ptyPath = QString::fromLocal8Bit(file.readAll()).trimmed();
    ASSERT_TRUE(ptyPath.startsWith("/dev/"));

    TActivity activity;
    Recorder recorder(activity);
    TSerialTermPage page(activity);
    page.resize(900, 600);
    page.show();
    TTerminalSettings settings;
    settings.COMPortPaths = {{7, ptyPath}};
    settings.COMPort = "com7";
    page.LoadSettings(settings);
    EXPECT_EQ(page.CBCOMPort->currentText(), "COM7") << "the list has the mapped port";
    EXPECT_EQ(page.CBCOMPort->itemData(page.CBCOMPort->currentIndex(), Qt::ToolTipRole).toString().left(ptyPath.size()),
              ptyPath);

    // A port that is not there.
    page.CBCOMPort->setEditText("COM55");
    page.BtnCOMOpen->click();
    EXPECT_EQ(recorder.status, QStringLiteral("Sériový port COM55 se nepodařilo otevřít!"));
    EXPECT_FALSE(page.COM().Opened());
    page.CBCOMPort->setEditText("");
    EXPECT_FALSE(page.BtnCOMOpen->isEnabled());

    page.CBCOMPort->setCurrentText("COM7");
    page.CBCOMBaud->setCurrentText("115200");
    page.BtnCOMOpen->click();
    ASSERT_TRUE(page.COM().Opened());
    EXPECT_EQ(recorder.status, QStringLiteral("Sériový port COM7 byl otevřen!"));
    EXPECT_TRUE(page.PanelXCOM->isVisible());
    EXPECT_FALSE(page.BtnCOMOpen->isEnabled());
    EXPECT_FALSE(page.CBCOMPort->isEnabled());
    EXPECT_EQ(page.PanelCTS->palette().color(QPalette::Window), QColor(192, 192, 192)) << "no lines on a pty";

    // Outside the setup mode the device says nothing: what is typed goes
    // out (ž as the code page's byte) and is not shown.
    std::size_t mark = sim.log().size();
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("Qž"));
    QApplication::sendEvent(page.MemoCOM, &typed);
    ASSERT_TRUE(sim.waitForLog([](const DevSimLogLine& l) { return l.src == "serial" && l.bytes.contains('Q'); }, mark, kWaitMs));
    EXPECT_TRUE(sim.waitForLog([](const DevSimLogLine& l) { return l.src == "serial" && l.bytes.contains('\x9e'); }, mark, kWaitMs));
    EXPECT_FALSE(page.PanelXCOM->isVisible()) << "the help strip goes with the first key";
    RunEventsFor(200);
    EXPECT_EQ(page.MemoCOM->toPlainText(), QString());

    // The automatic entry: "x" every 500 ms until the prompt, then one CR.
    ASSERT_TRUE(sim.waitForLog([](const DevSimLogLine& l) { return l.what == "serial window closed"; }, 0, kWaitMs));
    mark = sim.log().size();
    QElapsedTimer entry;
    entry.start();
    Q_EMIT page.HTMLabel13->linkActivated("setup_enter");
    EXPECT_EQ(recorder.status, QStringLiteral("Čeká se na vstup do SETUP MODE - restartujte zařízení..."));
    ASSERT_TRUE(WaitUntil([&] { return SerialIn(sim, mark).size() >= 3; }, kWaitMs));
    ASSERT_TRUE(sim.command("power-cycle"));
    ASSERT_TRUE(sim.waitForLog([](const DevSimLogLine& l) { return l.what == "serial setup menu"; }, mark, kWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return page.MemoCOM->toPlainText().contains("Your choice ?"); }, kWaitMs));
    const qint64 entryMs = entry.elapsed();  // the entry ended before this
    RunEventsFor(700);  // room for a stray "x" or a second CR
    EXPECT_FALSE(page.SetupEnterRunning());
    EXPECT_EQ(recorder.status, QString());

    int xs = 0;
    int crs = 0;
    bool xAfterCr = false;
    for (const DevSimLogLine& l : SerialIn(sim, mark)) {
        for (char c : l.bytes) {
            if (c == 'x') {
                ++xs;
                xAfterCr |= crs > 0;
            }
            if (c == '\r') ++crs;
        }
    }
    EXPECT_EQ(crs, 1);
    EXPECT_FALSE(xAfterCr);
    // One "x" every ten ticks of 50 ms: a late tick delays the ones after
    // it, none comes early, so a loaded machine sends fewer, never more
    // (450 ms: the timer may fire up to 5 % early).
    EXPECT_GE(xs, 3);
    EXPECT_LE(xs, entryMs / 450 + 1) << entryMs << " ms";
    EXPECT_TRUE(SaveScreenshot(&page, "serial-page"));

    // Keys reach the menu, which echoes them.
    QTest::keyClick(page.MemoCOM, Qt::Key_1);
    ASSERT_TRUE(WaitUntil([&] { return page.MemoCOM->toPlainText().endsWith("Your choice ? 1"); }, kWaitMs));

    // Unplugged: one error, the port closed, the error in the status text.
    ASSERT_TRUE(sim.command("unplug"));
    ASSERT_TRUE(WaitUntil([&] { return !recorder.failures.isEmpty(); }, kWaitMs));
    RunEventsFor(500);
    EXPECT_EQ(recorder.failures.size(), 1) << recorder.failures.join(" | ").toStdString();
    EXPECT_TRUE(recorder.failures.first().startsWith("COM7: ")) << recorder.failures.first().toStdString();
    EXPECT_EQ(recorder.status, recorder.failures.first());
    EXPECT_FALSE(page.COM().Opened());
    EXPECT_FALSE(page.SerialTermTimer.isActive());
    EXPECT_TRUE(page.BtnCOMOpen->isEnabled());
    EXPECT_TRUE(page.MemoCOM->toPlainText().contains("Your choice ?")) << "the text stays";
}
