// The main window shown at its default size against the demo plant (the one
// ./run starts): every column of the device list in view, with the devices
// in it. Its picture, main_window_demo_plant.png in $QRA_SCREENSHOT_DIR, is
// the one the README shows.
#include "DevSimProcess.h"
#include "GuiTestSupport.h"

#include "app/ui/FormMain.h"
#include "devicelist/DeviceList.h"
#include "devicelist/ui/DeviceListView.h"
#include "xport/ui/NetworkPage.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int kWaitMs = 15000;

bool AllConnected(TDeviceList& list)
{
    for (int row = 0; row < list.Count(); ++row)
        if (!TDeviceList::IsDeviceConnected(list.Item(row))) return false;
    return true;
}

}  // namespace

TEST(MainWindowLayoutNetTest, TheDeviceListShowsAllSixColumnsOfTheDemoPlantAtTheDefaultSize)
{
    QFile plantFile(QStringLiteral(QRA_DEMO_PLANT));
    ASSERT_TRUE(plantFile.open(QIODevice::ReadOnly));
    const QJsonObject plant = QJsonDocument::fromJson(plantFile.readAll()).object();
    const int devices = plant.value(QStringLiteral("devices")).toArray().size();
    ASSERT_GT(devices, 0);
    DevSimProcess sim;
    ASSERT_TRUE(sim.start(plant)) << sim.errorString().toStdString();

    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("qra.ini"));
    {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[QRA]\nShowInfo=0\n");
    }
    TMainForm form(TMainForm::TOptions{ini});
    form.show();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return !form.IsBusy() && form.DeviceListModel().Count() == devices && AllConnected(form.DeviceListModel());
        },
        kWaitMs));
    ASSERT_EQ(form.size(), QSize(1284, 806));
    ASSERT_EQ(form.MainPager->currentWidget(), form.PageNet);

    TDeviceListView* view = form.PageNet->DeviceList;
    const int viewport = view->viewport()->width();
    for (int column = 0; column < dlcCount; ++column) {
        const int at = view->header()->sectionViewportPosition(column);
        const int width = view->header()->sectionSize(column);
        EXPECT_FALSE(view->isColumnHidden(column)) << column;
        EXPECT_GE(at, 0) << column;
        EXPECT_LE(at + width, viewport) << "column " << column << " at " << at << ", " << width << " wide";
    }
    EXPECT_TRUE(SaveScreenshot(&form, QStringLiteral("main_window_demo_plant")));
    form.close();
}

int main(int argc, char* argv[])
{
    // The offscreen screen is 800×600, and the window would be fitted into it;
    // on a desktop-sized one it keeps its default size.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    {
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        file.write(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                   R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    }
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen:configfile=") + QFile::encodeName(config));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
