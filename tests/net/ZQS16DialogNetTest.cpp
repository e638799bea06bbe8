// The ZQS-16 transmitter dialog against qra-devsim's transmitter on a
// pseudo-terminal, reached through a [COMPorts] mapping: live inputs, the
// configuration read and written (the write compared byte for byte from the
// simulator's log), an unconfirmed write, 12 s of silence on the manual
// clock, the older firmware, and frames that are corrupt, split or too large.
#include "DevSimProcess.h"
#include "GuiTestSupport.h"
#include "PlantBuilder.h"

#include "app/TickClock.h"
#include "terminals/ui/FormCfgZQS16.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

constexpr int kWaitMs = 8000;
const QString kZQS = QStringLiteral("zqs16");

QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// Starts the simulator with its transmitter and returns the pty's path.
QString StartTransmitter(DevSimProcess& sim, const QTemporaryDir& dir, QStringList arguments)
{
    const QString pathFile = dir.filePath("zqs16-path");
    arguments << "--zqs16-serial" << pathFile;
    if (!sim.start(SimPlant({SimDevice(50, "00-20-4A-A1-44-B3")}), arguments)) return {};
    QFile file(pathFile);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLocal8Bit(file.readAll()).trimmed();
}

int CountIn(const DevSimProcess& sim, const QString& what, std::size_t from = 0)
{
    int n = 0;
    const auto all = sim.log();
    for (std::size_t i = from; i < all.size(); ++i) n += all[i].dir == "in" && all[i].src == kZQS && all[i].what == what;
    return n;
}

void Connect(TCfgZQS16Form& dialog, const QString& ptyPath)
{
    dialog.show();
    dialog.CBCOMPort->setEditText("COM7");
    dialog.BtnCOM->click();
    ASSERT_TRUE(dialog.COM().Opened());
    ASSERT_EQ(dialog.COM().DevicePath(), ptyPath);
}

QString States(TCfgZQS16Form& dialog)
{
    QString bits;
    for (int k = 1; k <= 16; ++k) bits += dialog.InputCellText(k, TCfgZQS16Form::grState);
    return bits;
}

}  // namespace

TEST(ZQS16DialogNetTest, LiveInputsConfigurationWriteAndSilence)
{
    QTemporaryDir dir;
    DevSimProcess sim;
    const QString pty = StartTransmitter(sim, dir, {"--zqs16-address", "1", "--zqs16-inputs", "0x8001"});
    ASSERT_TRUE(pty.startsWith("/dev/")) << sim.errorString().toStdString();
    TManualClock clock(70000);
    SetTickClock(&clock);

    {
        TCfgZQS16Form dialog({{7, pty}});
        Connect(dialog, pty);
        EXPECT_EQ(dialog.LPortState->text(), QStringLiteral("Port otevřen."));
        EXPECT_EQ(dialog.BtnCOM->text(), QStringLiteral("Odpojit"));

        // Inputs 1 and 16 on; the configuration asked for and shown.
        ASSERT_TRUE(WaitUntil([&] { return States(dialog) == "1000000000000001"; }, kWaitMs)) << States(dialog).toStdString();
        EXPECT_EQ(dialog.LZQSState->text(), QStringLiteral("Připojeno."));
        ASSERT_TRUE(WaitUntil([&] { return dialog.BtnSetup->isEnabled(); }, kWaitMs));
        const auto request = sim.waitForLog([](const DevSimLogLine& l) { return l.what == "zqs16 config request"; });
        ASSERT_TRUE(request);
        EXPECT_EQ(request->bytes, Hex("5a 51 ff 08 02 02 ff 4b"));
        EXPECT_EQ(dialog.CBProto->currentText(), QStringLiteral("ZQS -> ZQR"));
        EXPECT_EQ(dialog.EAddr->value(), 1);
        EXPECT_EQ(dialog.InputCellText(16, TCfgZQS16Form::grInterv), QStringLiteral("0"));

        // Live: the inputs follow the transmitter, the counters move.
        const QString buf = dialog.InputCellText(1, TCfgZQS16Form::grBuf);
        ASSERT_TRUE(sim.command("zqs16 inputs 0x0102"));
        ASSERT_TRUE(WaitUntil([&] { return States(dialog) == "0100000010000000"; }, kWaitMs)) << States(dialog).toStdString();
        EXPECT_NE(dialog.InputCellText(1, TCfgZQS16Form::grBuf), buf);
        ASSERT_TRUE(WaitUntil([&] { return dialog.PanelData->isVisible(); }, kWaitMs)) << "the data indicator blinks";
        dialog.Pager->setCurrentWidget(dialog.PageConnection);
        EXPECT_TRUE(SaveScreenshot(&dialog, "zqs16-connection"));

        // Written: ZQS -> TQV at address 5, confirmed; the transmitter then
        // sends A4 frames with intervals (1.3 and 2.6 shown as 1 and 3).
        {
            TBoxAnswerer boxes({{QStringLiteral("Konfigurace byla uložena!"), "OK"}});
            dialog.CBProto->setCurrentIndex(1);
            dialog.EAddr->setValue(5);
            std::size_t mark = sim.log().size();
            dialog.BtnSetup->click();
            EXPECT_FALSE(dialog.BtnSetup->isEnabled()) << "a save is pending";
            EXPECT_FALSE(dialog.CBProto->isEnabled());
            const auto write = sim.waitForLog([](const DevSimLogLine& l) { return l.what == "zqs16 config write"; }, mark);
            ASSERT_TRUE(write);
            EXPECT_EQ(write->bytes, Hex("5a 51 ff 1a 02 03 01 05 00 00 00 00 00 00 00 00"
                                        "00 00 00 00 00 00 00 00 ff 32"));
            ASSERT_TRUE(WaitUntil([&] { return !boxes.Texts.isEmpty(); }, kWaitMs));
            EXPECT_EQ(boxes.Problems(), QString());
            EXPECT_EQ(dialog.CBProto->currentText(), QStringLiteral("ZQS -> TQV"));
            EXPECT_EQ(dialog.EAddr->value(), 5);
            ASSERT_TRUE(WaitUntil([&] { return dialog.InputCellText(2, TCfgZQS16Form::grInterv) == "3"; }, kWaitMs));
            EXPECT_EQ(dialog.InputCellText(1, TCfgZQS16Form::grInterv), QStringLiteral("1"));
            EXPECT_EQ(dialog.InputCellText(4, TCfgZQS16Form::grInterv), QStringLiteral("5"));
            EXPECT_TRUE(dialog.BtnSetup->isEnabled());
        }

        // A write the transmitter takes but never confirms: the box after
        // a little over 4 s, the controls usable again.
        {
            ASSERT_TRUE(sim.command("zqs16 fault no-confirm on"));
            ASSERT_TRUE(sim.waitForLog([](const DevSimLogLine& l) { return l.what == "zqs16 fault"; }));
            TBoxAnswerer boxes({{QStringLiteral("Nastavení konfigurace nebylo potvrzeno - opakujte!"), "OK"}});
            const std::size_t mark = sim.log().size();
            dialog.BtnSetup->click();
            ASSERT_TRUE(sim.waitForLog([](const DevSimLogLine& l) { return l.what == "zqs16 config written"; }, mark));
            clock.Advance(4000);
            RunEventsFor(300);
            EXPECT_TRUE(boxes.Texts.isEmpty()) << "not at 4000 ms yet";
            clock.Advance(100);
            ASSERT_TRUE(WaitUntil([&] { return !boxes.Texts.isEmpty(); }, kWaitMs));
            EXPECT_EQ(boxes.Problems(), QString());
            EXPECT_TRUE(dialog.BtnSetup->isEnabled());
            ASSERT_TRUE(sim.command("zqs16 fault no-confirm off"));
        }

        // Twelve seconds without a frame on the manual clock.
        ASSERT_TRUE(sim.command("zqs16 fault silent on"));
        ASSERT_TRUE(sim.waitForLog([](const DevSimLogLine& l) { return l.what == "zqs16 fault" && l.json["fault"].toString() == "silent"; }));
        RunEventsFor(500);  // the last frames in flight are read
        clock.Advance(12001);
        ASSERT_TRUE(WaitUntil([&] { return dialog.LZQSState->text() == QStringLiteral("Žádná odezva - nepřipojeno!"); }, kWaitMs))
            << dialog.LZQSState->text().toStdString();
        EXPECT_FALSE(dialog.BtnSetup->isEnabled());
        EXPECT_FALSE(dialog.Link().CfgLoaded());
        // It speaks again: asked for its configuration once more.
        const std::size_t mark = sim.log().size();
        ASSERT_TRUE(sim.command("zqs16 fault silent off"));
        ASSERT_TRUE(WaitUntil([&] { return dialog.LZQSState->text() == QStringLiteral("Připojeno."); }, kWaitMs));
        ASSERT_TRUE(sim.waitForLog([](const DevSimLogLine& l) { return l.what == "zqs16 config request"; }, mark));
        ASSERT_TRUE(WaitUntil([&] { return dialog.BtnSetup->isEnabled(); }, kWaitMs));

        // Closing hides the dialog and the port; what it showed stays.
        const QString states = States(dialog);
        dialog.close();
        EXPECT_FALSE(dialog.COM().Opened());
        EXPECT_FALSE(dialog.Timer1.isActive());
        dialog.show();
        EXPECT_EQ(dialog.LPortState->text(), QStringLiteral("Port není otevřen!"));
        EXPECT_EQ(dialog.LZQSState->text(), QStringLiteral("Připojeno.")) << "kept while the port is closed";
        EXPECT_EQ(States(dialog), states);
        EXPECT_FALSE(dialog.BtnSetup->isEnabled());
        dialog.Pager->setCurrentWidget(dialog.PageInfo);
        EXPECT_TRUE(SaveScreenshot(&dialog, "zqs16-info"));
    }
    SetTickClock(nullptr);
}

TEST(ZQS16DialogNetTest, OlderFirmwareAndBrokenFrames)
{
    QTemporaryDir dir;
    DevSimProcess sim;
    // Every status frame split in two parts 150 ms apart, behind an A4
    // frame larger than the receive buffer; checksums wrong at first.
    const QString pty = StartTransmitter(sim, dir, {"--zqs16-version", "1", "--zqs16-inputs", "0x0003",
                                                    "--zqs16-fault", "split", "--zqs16-fault", "oversized-a4",
                                                    "--zqs16-fault", "bad-checksum"});
    ASSERT_TRUE(pty.startsWith("/dev/")) << sim.errorString().toStdString();
    TCfgZQS16Form dialog({{7, pty}});
    Connect(dialog, pty);
    RunEventsFor(1500);
    EXPECT_EQ(States(dialog), QString()) << "no frame passed";
    EXPECT_EQ(dialog.LZQSState->text(), QStringLiteral("Čeká se na data..."));

    ASSERT_TRUE(sim.command("zqs16 fault bad-checksum off"));
    ASSERT_TRUE(WaitUntil([&] { return States(dialog) == "1100000000000000"; }, kWaitMs)) << States(dialog).toStdString();
    EXPECT_EQ(dialog.LZQSState->text(), QStringLiteral("Připojeno. Nelze konfigurovat - starší verze FW!"));
    // Frame after frame comes through the oversized ones.
    const QString buf = dialog.InputCellText(3, TCfgZQS16Form::grBuf);
    ASSERT_TRUE(WaitUntil([&] { return dialog.InputCellText(3, TCfgZQS16Form::grBuf) != buf; }, kWaitMs));
    RunEventsFor(500);
    EXPECT_EQ(CountIn(sim, "zqs16 config request"), 0) << "an older transmitter is never asked";
    EXPECT_TRUE(sim.log().size() > 0);
    EXPECT_FALSE(dialog.BtnSetup->isEnabled());
    EXPECT_FALSE(dialog.CBProto->isEnabled());
}
