// The web page under Xvfb against the simulated devices' own web pages: its
// first showing in the main window, ">>" loads the selected device's page,
// the status texts of loading, the address history, and a screenshot of a
// device page inside the program.
#include "terminals/ui/WebPage.h"

#include "DevSimProcess.h"
#include "GuiTestSupport.h"
#include "PlantBuilder.h"
#include "TestHost.h"

#include "app/Activity.h"
#include "app/ui/FormMain.h"
#include "xport/ui/NetworkPage.h"

#include <QAccessible>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPlatformSurfaceEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

constexpr int kEngineWaitMs = 30000;

bool EngineLibraryMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

// What happens to the main window and the web page while the page is first
// shown: the order of the loading state's painting, the engine's loading and
// the view's making, and whether the window's native surface is destroyed.
class TFirstShowWatch : public QObject {
public:
    TFirstShowWatch(TWebPage& page, QWindow& window) : FLoading(page.LWebLoading)
    {
        page.installEventFilter(this);
        page.LWebLoading->installEventFilter(this);
        window.installEventFilter(this);
    }

    bool LoadingPainted = false;
    bool EngineMappedAtPaint = false;
    bool ViewMadeBeforePaint = false;
    int SurfacesDestroyed = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == FLoading && event->type() == QEvent::Paint && !LoadingPainted) {
            LoadingPainted = true;
            EngineMappedAtPaint = EngineLibraryMapped();
        } else if (event->type() == QEvent::ChildAdded && watched != FLoading &&
                   static_cast<QChildEvent*>(event)->child()->isWidgetType()) {
            ViewMadeBeforePaint |= !LoadingPainted;
        } else if (event->type() == QEvent::PlatformSurface &&
                   static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                       QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
            ++SurfacesDestroyed;
        }
        return false;
    }

private:
    QObject* FLoading;
};

// First in this file: the engine is not loaded yet.
TEST(WebPageFirstShowNetTest, MainWindowStaysOneWindowAndPaintsLoadingStateFirst)
{
    TWebPage::SetBrowserModule(QRA_WEBENGINE_MODULE);
    const bool engineLoadedBefore = EngineLibraryMapped();
    QTemporaryDir dir;
    TMainForm::TOptions options;
    options.iniFile = dir.filePath(QStringLiteral("qra.ini"));
    options.startDelayMs = 600000;  // no start-up search: this is about the window
    TMainForm form(options);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.MainPager->setCurrentWidget(form.PageNet);  // not the information page of a first start
    const WId windowId = form.winId();
    QWindow* const window = form.windowHandle();
    TFirstShowWatch watch(*form.PageWeb, *window);
    QSignalSpy started(form.PageWeb, &TWebPage::browserStarted);

    // As the ZQ page's link does: the page is shown and an address loaded at
    // once, before the engine has started; the view loads it when it exists.
    form.PageNet->RightPager->setCurrentWidget(form.PageWeb);
    form.PageWeb->NavigateTo(QStringLiteral("data:text/html,<title>QRA</title><h1>QRA</h1>"));
    EXPECT_EQ(form.PageWeb->Browser(), nullptr);
    ASSERT_TRUE(started.wait(kEngineWaitMs));
    QWidget* browser = form.PageWeb->Browser();
    ASSERT_NE(browser, nullptr);
    // The view draws its first page (when the engine would have had the
    // window re-created for it).
    QSignalSpy loaded(browser, SIGNAL(loadFinished(bool)));
    ASSERT_TRUE(loaded.wait(kEngineWaitMs));
    EXPECT_EQ(browser->property("title").toString(), "QRA");
    EXPECT_TRUE(loaded.first().first().toBool());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

    EXPECT_EQ(form.winId(), windowId);
    EXPECT_EQ(watch.SurfacesDestroyed, 0);
    EXPECT_TRUE(watch.LoadingPainted);
    EXPECT_FALSE(watch.ViewMadeBeforePaint);
    if (!engineLoadedBefore) {
        EXPECT_FALSE(watch.EngineMappedAtPaint);
    }
    EXPECT_FALSE(form.PageWeb->LWebLoading->isVisible());
    EXPECT_TRUE(browser->isVisible());

    form.close();
    EXPECT_TRUE(WaitUntil([&] { return !form.isVisible(); }, 5000));
}

class WebPageNetTest : public testing::Test {
protected:
    static void SetUpTestSuite() { TWebPage::SetBrowserModule(QRA_WEBENGINE_MODULE); }

    void SetUp() override
    {
        QObject::connect(&activity, &TActivity::statusChanged, [this](const QString& s) { statuses << s; });
        page.resize(1000, 700);
    }

    // An engine start still under way ends before the page goes.
    void TearDown() override
    {
        activity.Stop();
        EXPECT_TRUE(WaitUntil([this] { return activity.LiveTasks() == 0; }, kEngineWaitMs));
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
    QSignalSpy started(&page, &TWebPage::browserStarted);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(started.wait(kEngineWaitMs));  // the engine starts when the page is first shown
    EXPECT_NE(page.Browser(), nullptr);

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
    QSignalSpy started(&page, &TWebPage::browserStarted);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    ASSERT_TRUE(started.count() > 0 || started.wait(kEngineWaitMs));
    ASSERT_TRUE(LoadBy([&] { page.NavigateTo("about:blank"); }));
    QWidget* stop = page.Browser()->focusProxy();
    ASSERT_NE(stop, nullptr);
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(stop);
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->text(QAccessible::Name), QString::fromUtf8("Webová stránka zařízení"));
}

}  // namespace
