#include "xport/ui/NetworkPage.h"

#include "xport/ui/NetworkParamsPanel.h"
#include "devicelist/ui/DeviceListView.h"
#include "devicesetup/ui/SetupPager.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QPushButton* ToolButton(const QString& objectName, const QString& text, const QString& hint, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setToolTip(hint);
    return button;
}

// A page whose content a later part of the program provides.
QWidget* PlaceholderPage(const QString& objectName, const QString& caption)
{
    auto* page = new QWidget;
    page->setObjectName(objectName);
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(QStringLiteral("<b>%1</b>").arg(caption.toHtmlEscaped()), page);
    label->setAlignment(Qt::AlignCenter);
    label->setEnabled(false);
    layout->addWidget(label);
    return page;
}

}  // namespace

TNetworkPage::TNetworkPage(TDeviceList& list, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PageNet"));

    auto* left = new QWidget(this);
    left->setObjectName(QStringLiteral("LeftPanel"));
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(4, 4, 4, 4);

    auto* toolBar = new QHBoxLayout;
    BtnDeviceList = new QToolButton(left);
    BtnDeviceList->setObjectName(QStringLiteral("BtnDeviceList"));
    BtnDeviceList->setText(QStringLiteral("Seznam..."));
    BtnDeviceList->setToolTip(QStringLiteral("Načíst nebo uložit seznam zařízení..."));
    BtnDeviceList->setPopupMode(QToolButton::InstantPopup);
    BtnDeviceList->setToolButtonStyle(Qt::ToolButtonTextOnly);
    BtnSearchDevicesBroadcast =
        ToolButton(QStringLiteral("BtnSearchDevicesBroadcast"), QStringLiteral("Prohledat místní síť..."),
                   QStringLiteral("Vyhledá všechna zařízení na bázi modulu XPort v lokální síti ..."), left);
    BtnSearchDevicesInterval =
        ToolButton(QStringLiteral("BtnSearchDevicesInterval"), QStringLiteral("Hledat v jiné síti..."),
                   QStringLiteral("Vyhledá všechna zařízení v intervalu IP adres"), left);
    BtnRefresh = ToolButton(QStringLiteral("BtnRefresh"), QStringLiteral("Obnovit..."),
                            QStringLiteral("Načte znovu údaje všech zařízení ve výpisu..."), left);
    BtnChangeDesc = ToolButton(QStringLiteral("BtnChangeDesc"), QStringLiteral("Změna popisu"),
                               QStringLiteral("Změnit popis zařízení..."), left);
    BtnTest = ToolButton(QStringLiteral("BtnTest"), QStringLiteral("Test <->"),
                         QStringLiteral("<b>Test komunikace</b><br>Během testu (cca 5s) by na síťovém konektoru "
                                        "označeného zařízení <br>měly svítit obě LED nebo pravá blikat (podle doby "
                                        "odezvy)...<br>Význam LED: SÍŤ - DATA (z pohledu LED nahoře)"),
                         left);
    BtnTest->setAccessibleName(QStringLiteral("Test komunikace"));
    BtnDevicePING = ToolButton(QStringLiteral("BtnDevicePING"), QStringLiteral("PING"),
                               QStringLiteral("PING na vybrané zařízení..."), left);
    BtnDevicePING->setAccessibleName(QStringLiteral("PING na vybrané zařízení"));
    toolBar->addWidget(BtnDeviceList);
    toolBar->addWidget(BtnSearchDevicesBroadcast);
    toolBar->addWidget(BtnSearchDevicesInterval);
    toolBar->addWidget(BtnRefresh);
    toolBar->addStretch();
    leftLayout->addLayout(toolBar);
    auto* deviceTools = new QHBoxLayout;
    deviceTools->addWidget(BtnChangeDesc);
    deviceTools->addWidget(BtnTest);
    deviceTools->addWidget(BtnDevicePING);
    deviceTools->addStretch();
    leftLayout->addLayout(deviceTools);

    auto* adapterRow = new QHBoxLayout;
    LAdapter = new QLabel(QStringLiteral("Adaptér:"), left);
    CBAdapters = new QComboBox(left);
    CBAdapters->setObjectName(QStringLiteral("CBAdapters"));
    CBAdapters->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    LAdapter->setBuddy(CBAdapters);
    adapterRow->addWidget(LAdapter);
    adapterRow->addWidget(CBAdapters, 1);
    leftLayout->addLayout(adapterRow);

    DeviceList = new TDeviceListView(list, left);
    leftLayout->addWidget(DeviceList, 1);

    LowerPanel = new TNetworkParamsPanel(left);
    leftLayout->addWidget(LowerPanel);

    RightPager = new QTabWidget(this);
    RightPager->setObjectName(QStringLiteral("RightPager"));
    RightPager->setAccessibleName(QStringLiteral("Nastavení zařízení"));
    SetupPage = new QWidget;
    SetupPage->setObjectName(QStringLiteral("SetupPage"));
    SetupDevPager = new TSetupPager(SetupPage);
    auto* setupLayout = new QVBoxLayout(SetupPage);
    setupLayout->addWidget(SetupDevPager);
    WebPage = PlaceholderPage(QStringLiteral("WebPage"), QStringLiteral("Nastavení přes WEB"));
    TelnetPage = PlaceholderPage(QStringLiteral("TelnetPage"), QStringLiteral("Nastavení přes TELNET"));
    RightPager->addTab(SetupPage, QStringLiteral("Nastavení dle typu"));
    RightPager->addTab(WebPage, QStringLiteral("Nastavení přes WEB"));
    RightPager->addTab(TelnetPage, QStringLiteral("Nastavení přes TELNET"));

    Splitter = new QSplitter(Qt::Horizontal, this);
    Splitter->addWidget(left);
    Splitter->addWidget(RightPager);
    Splitter->setStretchFactor(1, 1);
    // The left side starts wide enough for every column of the device list,
    // whose address and MAC columns widen with the font, and for its scroll
    // bar; the right side takes the rest and all that the window grows.
    const QMargins margins = leftLayout->contentsMargins();
    Splitter->setSizes({std::max(582, DeviceList->sizeHint().width() + margins.left() + margins.right()), 700});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter);
}
