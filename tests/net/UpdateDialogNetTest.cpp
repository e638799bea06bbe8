// The update dialog against a simulated device: identified, a package of
// another type with its confirmation, the locked controls and the refused
// close during the transfer, the new versions after success. Screenshots of
// each state go to $QRA_SCREENSHOT_DIR.
#include "DevSimProcess.h"
#include "GuiTestSupport.h"
#include "PlantBuilder.h"
#include "ScriptedDialogs.h"

#include "app/Activity.h"
#include "app/UserDialogs.h"
#include "firmware/ui/FormXPORTupdate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

TEST(UpdateDialogNet, IdentifyWarnUpdateAndShowTheNewVersions)
{
    DevSimProcess sim;
    // The plant option restart_ms is set to 300 here. It governs the simulated restart that this
    // update waits through.
    ASSERT_TRUE(sim.start(SimPlant({SimDevice(41, "00-20-4A-00-00-41",
                                              {{"type", "PMV-70"}, {"web", QJsonObject{{"version", "1.3s"}}}})},
                                   {{"restart_ms", 300}})))
        << sim.errorString().toStdString();
    TActivity activity;
    TScriptedDialogs dialogs;
    // Every question the form asks through these scripted dialogs is answered no. This is how the
    // mismatch confirmation below gets refused.
    dialogs.answerOK = false;
    // Failures reported by the activity are gathered in dialogs.errors. Failed waits print them,
    // and the end of the test requires the list to be empty.
    QObject::connect(&activity, &TActivity::failed, [&](const QString& m) { dialogs.errors << m; });
    TXPORTupdateForm form(activity, dialogs);
    // The short timeouts and the 30 ms restart step are handed to the form before
    // ShowUpdateDialog, so reading the device already uses them.
    TXPortUpdateTimings timings;
    timings.XPortTimeoutMs = 1000;
    timings.HttpTimeoutMs = 2000;
    timings.RestartStepMs = 30;
    form.SetTimings(timings);

    form.ShowUpdateDialog(LanIp(41));
    // The test waits up to 10000 ms for the prompt status. On timeout it prints the status it got
    // and any collected errors.
    ASSERT_TRUE(WaitUntil([&] { return form.LProgress->text() == "Zaškrtněte, co chcete aktualizovat..."; }, 10000))
        << form.LProgress->text().toStdString() << dialogs.errors.join(";").toStdString();
    // Type PMV-70 is identified as NBQ and selects package index 0, the same row as device 21 in
    // UpdateNet's identification table.
    EXPECT_EQ(form.LID->text(), "NBQ");
    EXPECT_EQ(form.LType->text(), "PMV-70");
    EXPECT_EQ(form.LDevVerWebM->text(), "1.3s");
    EXPECT_EQ(form.CB_FWZ->currentIndex(), 0);
    EXPECT_TRUE(form.CHB_CPK_CGI->isEnabled());
    EXPECT_FALSE(form.CHB_FW->isEnabled());  // the NBQ package holds no controller firmware
    EXPECT_FALSE(form.BtnUpdate->isEnabled());
    // Each listed control must carry a non-empty accessible name. The object name in the message
    // tells which control lacked one.
    for (QWidget* w : std::initializer_list<QWidget*>{form.CB_FWZ, form.CHB_CPK_CGI, form.CHB_WebM, form.BtnUpdate, form.LDevVerCPK})
        EXPECT_FALSE(SpokenName(w).isEmpty()) << w->objectName().toStdString();
    EXPECT_TRUE(SaveScreenshot(&form, "update_identified"));

    // Another family's package: warned, and the update asks first.
    form.CB_FWZ->setCurrentIndex(1);
    // setCurrentIndex by itself does not emit activated, which Qt emits only on user interaction.
    // The signal is emitted by hand so the form reacts to the choice of package 1.
    emit form.CB_FWZ->activated(1);
    ASSERT_TRUE(WaitUntil([&] { return form.LProgress->text() == "--- Pozor, nesouhlasí typ zařízení! ---"; }, 5000));
    form.CHB_WebM->setChecked(true);
    EXPECT_TRUE(form.BtnUpdate->isEnabled());
    EXPECT_TRUE(SaveScreenshot(&form, "update_mismatch"));
    // The log length taken here bounds the later search to entries written after this point.
    const auto mark = sim.log().size();
    // The mismatch makes the click ask exactly one question. It is answered no, so the form must
    // not be uploading afterwards.
    form.BtnUpdate->click();
    ASSERT_EQ(dialogs.questions.size(), 1);
    EXPECT_EQ(dialogs.questions[0],
              "Pozor, chystáte se do zařízení <PMV-70> nahrát soubory určené pro <NBQ-TQV>!\r\n\r\nOpravdu to chcete provést?");
    EXPECT_FALSE(form.Uploading());  // refused: nothing sent

    // Back to the device's own package; CGI/CPK and WebM.
    form.CB_FWZ->setCurrentIndex(0);
    // Reselecting index 0 must bring back the normal prompt status before the boxes are checked.
    emit form.CB_FWZ->activated(0);
    ASSERT_TRUE(WaitUntil([&] { return form.LProgress->text() == "Zaškrtněte, co chcete aktualizovat..."; }, 5000));
    form.CHB_CPK_CGI->setChecked(true);
    form.CHB_WebM->setChecked(true);
    // With the matching package no question is asked. The test waits until the restart status,
    // while the transfer is still in progress and the controls are locked.
    form.BtnUpdate->click();
    ASSERT_TRUE(WaitUntil([&] { return form.LProgress->text() == "Probíhá restart..."; }, 10000))
        << form.LProgress->text().toStdString();
    EXPECT_TRUE(form.Uploading());
    EXPECT_FALSE(form.CB_FWZ->isEnabled());
    EXPECT_FALSE(form.CHB_CPK_CGI->isEnabled());
    EXPECT_FALSE(form.BtnUpdate->isEnabled());
    EXPECT_TRUE(form.ProgressBar->isVisible());
    // close() returns false while Uploading() is true, and the form stays visible.
    EXPECT_FALSE(form.close());  // closing is refused during the update
    EXPECT_TRUE(form.isVisible());
    // The result is ignored. The screenshot is taken whether or not the bar reached 30 within 5 s.
    WaitUntil([&] { return form.ProgressBar->value() >= 30; }, 5000);
    EXPECT_TRUE(SaveScreenshot(&form, "update_transfer"));

    // Up to 20 s are allowed for the transfer, the restart and the reconnection together.
    ASSERT_TRUE(WaitUntil([&] { return form.LProgress->text() == "Zařízení bylo aktualizováno!"; }, 20000))
        << form.LProgress->text().toStdString() << dialogs.errors.join(";").toStdString();
    // After success the labels show the versions the package carried, not the 1.3s the device
    // reported at the start.
    EXPECT_EQ(form.LDevVerCPK->text(), "6.8.1s");
    EXPECT_EQ(form.LDevVerWebM->text(), "1.4s");
    EXPECT_FALSE(form.ProgressBar->isVisible());
    EXPECT_TRUE(form.CB_FWZ->isEnabled());
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(";").toStdString();
    // A wait of 0 only searches the entries logged since the mark. One of them must be a TFTP
    // transfer named WEB1.
    EXPECT_TRUE(sim.waitForLog([](const DevSimLogLine& l) { return l.what == "tftp transfer" && l.json.value("name") == "WEB1"; }, mark, 0));
    EXPECT_TRUE(SaveScreenshot(&form, "update_done"));
    // Once the update has ended, closing is allowed again.
    EXPECT_TRUE(form.close());
}

// The demonstration plant of ./run serves what a real plant does: a device
// there takes its package's CGI image and web manager and reports them.
TEST(UpdateDialogNet, ADeviceOfTheDemonstrationPlantIsUpdated)
{
    // QRA_DEMO_PLANT is a build-time path to the plant description. It is used unchanged except
    // for restart_ms.
    QFile plantFile(QStringLiteral(QRA_DEMO_PLANT));
    ASSERT_TRUE(plantFile.open(QIODevice::ReadOnly));
    QJsonObject plant = QJsonDocument::fromJson(plantFile.readAll()).object();
    // insert replaces any restart_ms the plant file already sets.
    plant.insert(QStringLiteral("restart_ms"), 300);
    DevSimProcess sim;
    ASSERT_TRUE(sim.start(plant)) << sim.errorString().toStdString();
    TActivity activity;
    TScriptedDialogs dialogs;
    QObject::connect(&activity, &TActivity::failed, [&](const QString& m) { dialogs.errors << m; });
    TXPORTupdateForm form(activity, dialogs);
    TXPortUpdateTimings timings;
    // Only the restart step is shortened. The XPort and HTTP timeouts keep their defaults, hence
    // the longer 30 s wait below.
    timings.RestartStepMs = 30;
    form.SetTimings(timings);

    // This address must belong to a device of the demonstration plant. Its type is asserted to be
    // NBQ-200.
    form.ShowUpdateDialog(QStringLiteral("192.168.1.51"));
    ASSERT_TRUE(WaitUntil([&] { return form.LProgress->text() == "Zaškrtněte, co chcete aktualizovat..."; }, 10000))
        << form.LProgress->text().toStdString() << dialogs.errors.join(";").toStdString();
    EXPECT_EQ(form.LType->text(), "NBQ-200");
    form.CHB_CPK_CGI->setChecked(true);
    form.CHB_WebM->setChecked(true);
    form.BtnUpdate->click();
    ASSERT_TRUE(WaitUntil([&] { return form.LProgress->text() == "Zařízení bylo aktualizováno!"; }, 30000))
        << form.LProgress->text().toStdString() << dialogs.errors.join(";").toStdString();
    EXPECT_EQ(form.LDevVerCPK->text(), "6.8.1s");
    EXPECT_EQ(form.LDevVerWebM->text(), "1.4s");
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(";").toStdString();
    EXPECT_TRUE(SaveScreenshot(&form, "update_demo_plant"));
    EXPECT_TRUE(form.close());
}

// What the device says is shown as it says it: its description and versions
// are text, not markup, and a version number of any size is that number.
TEST(UpdateDialogNet, DeviceTextsAndNumbersAreShownAsTheyAre)
{
    DevSimProcess sim;
    // ver_cgi carries markup and ver_tqv is the JSON double 1e300. Both must reach the labels
    // unchanged in meaning.
    const QJsonObject info{{"ver_cgi", "<b>5.1</b>"}, {"ver_tqv", 1e300}, {"tqv_connected", 1}};
    ASSERT_TRUE(sim.start(SimPlant({SimDevice(42, "00-20-4A-00-00-42", {{"type", "TQV-500"},
                                                                        {"description", "<img width=30000 height=3>"},
                                                                        {"device_info", info}})})))
        << sim.errorString().toStdString();
    TActivity activity;
    TScriptedDialogs dialogs;
    QObject::connect(&activity, &TActivity::failed, [&](const QString& m) { dialogs.errors << m; });
    TXPORTupdateForm form(activity, dialogs);
    TXPortUpdateTimings timings;
    timings.XPortTimeoutMs = 1000;
    timings.HttpTimeoutMs = 2000;
    form.SetTimings(timings);

    form.ShowUpdateDialog(LanIp(42));
    // There is no prompt status to wait for here. The test waits until the activity has stopped
    // and the firmware version label has been filled.
    ASSERT_TRUE(WaitUntil([&] { return !activity.Running() && !form.LDevVerFW->text().isEmpty(); }, 10000))
        << form.LProgress->text().toStdString() << dialogs.errors.join(";").toStdString();
    // The double 1e300 must appear as 1e+300, the number itself in exponent form.
    EXPECT_EQ(form.LDevVerFW->text(), "1e+300");
    const std::pair<QLabel*, QString> shown[] = {{form.LDevVerCGI, "<b>5.1</b>"}, {form.LDesc, "<img width=30000 height=3>"}};
    for (const auto& [label, text] : shown) {
        EXPECT_EQ(label->text(), text);
        // PlainText keeps the label from interpreting the markup, so the img tag is shown as
        // characters.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
    // A width hint under 2000 shows that the img tag's width of 30000 did not widen the form.
    EXPECT_LT(form.sizeHint().width(), 2000);
    EXPECT_TRUE(SaveScreenshot(&form, "update_device_texts"));
    EXPECT_TRUE(form.close());
}

}  // namespace
