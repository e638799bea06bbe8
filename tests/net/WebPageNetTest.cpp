// The web page under Xvfb against the simulated devices' own web pages:
// ">>" loads the selected device's page, the status texts of loading, the
// address history, and a screenshot of a device page inside the program.
#include "terminals/ui/WebPage.h"

#include "DevSimProcess.h"
#include "GuiTestSupport.h"
#include "PlantBuilder.h"
#include "TestHost.h"

#include "app/Activity.h"

#include <QAccessible>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class WebPageNetTest : public testing::Test {
protected:
    static void SetUpTestSuite() { TWebPage::SetBrowserModule(QRA_WEBENGINE_MODULE); }

    void SetUp() override
    {
        QObject::connect(&activity, &TActivity::statusChanged, [this](const QString& s) { statuses << s; });
        page.resize(1000, 700);
    }

    // Waits for the load begun by `act` to end.
    bool LoadBy(const std::function<void()>& act)
    {
        statuses.clear();
        act();
        QWidget* browser = page.Browser();
        if (!browser) return false;
        QSignalSpy finished(browser, SIGNAL(loadFinished(bool)));
        return finished.wait(20000);
    }

    TActivity activity;
    TDeviceList list;
    TTestHost host{list};
    TWebPage page{activity, host};
    QStringList statuses;
};

TEST_F(WebPageNetTest, ListButtonLoadsTheSelectedDevicesPage)
{
    DevSimProcess sim;
    ASSERT_TRUE(sim.start(SimPlant({SimDevice(101, "00-20-4A-10-00-01", {{"type", "NBQ-200"}})})))
        << sim.errorString().toStdString();
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_NE(page.Browser(), nullptr);  // made when first shown

    // Nothing selected: nothing happens.
    page.BtnListToWebURL->click();
    EXPECT_TRUE(page.History().isEmpty());

    host.selected = list.AddDeviceItem(LanIp(101), "00-20-4A-10-00-01");
    ASSERT_TRUE(LoadBy([&] { page.BtnListToWebURL->click(); }));
    EXPECT_EQ(statuses, (QStringList{QString::fromUtf8("Načítání stránky..."), QString()}));
    // The bare address as the engine reached it.
    EXPECT_EQ(page.CBWebAddress->currentText(), "http://" + LanIp(101) + "/");
    EXPECT_EQ(page.History(), QStringList{LanIp(101)});
    const QString title = page.Browser()->property("title").toString();
    EXPECT_TRUE(title.startsWith("NBQ-200")) << title.toStdString();
    QTest::qWait(300);  // the page paints
    SaveScreenshot(&page, "web-page");

    // An address nobody answers: the engine's error page, the status cleared.
    ASSERT_TRUE(LoadBy([&] { page.NavigateTo(LanIp(99) + ":8"); }));
    EXPECT_EQ(statuses.last(), QString());
}

TEST_F(WebPageNetTest, HistoryKeepsEachAddressOnceMostRecentFirst)
{
    struct Case {
        QStringList start;
        QStringList typed;
        QStringList history;
    };
    const Case cases[] = {
        {{}, {"192.168.1.20", "192.168.1.20"}, {"192.168.1.20"}},
        {{}, {"10.0.0.5", "192.168.1.20"}, {"192.168.1.20", "10.0.0.5"}},
        {{}, {"10.0.0.5", "192.168.1.20", "10.0.0.5"}, {"10.0.0.5", "192.168.1.20"}},
        // Differs only in letter case: the entry moves up and keeps its spelling.
        {{"a.example", "Device.Example"}, {"device.EXAMPLE"}, {"Device.Example", "a.example"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.join(", ").toStdString());
        page.LoadSettings(TWebSettings{QString(), c.start});
        for (const QString& address : c.typed) {
            page.CBWebAddress->setEditText(address);
            QTest::keyClick(page.CBWebAddress, Qt::Key_Return);  // Enter loads
            page.BtnWebStop->click();
        }
        EXPECT_EQ(page.History(), c.history);
        EXPECT_EQ(page.SaveSettings().WebHistory, c.history);
    }
}

// The keyboard focus of the view rests on an inner widget of the engine;
// a screen reader names it as the view.
TEST_F(WebPageNetTest, TheViewsFocusStopIsNamed)
{
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(LoadBy([&] { page.NavigateTo("about:blank"); }));
    QWidget* stop = page.Browser()->focusProxy();
    ASSERT_NE(stop, nullptr);
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(stop);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->text(QAccessible::Name), QString::fromUtf8("Webová stránka zařízení"));
}

}  // namespace
