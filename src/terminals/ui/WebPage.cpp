#include "terminals/ui/WebPage.h"

#include "app/Activity.h"
#include "devicelist/DeviceList.h"
#include "devicelist/DeviceListHost.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

namespace {

QPushButton* SmallButton(const QString& text, const QString& hint, const QString& spoken, const QString& name,
                         QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setAccessibleName(spoken);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

TWebPage::TWebPage(TActivity& activity, IDeviceListHost& deviceList, QWidget* parent)
    : QWidget(parent), FActivity(activity), FDeviceList(deviceList)
{
    setObjectName(QStringLiteral("WebPage"));
    BtnListToWebURL = SmallButton(QStringLiteral(">>"),
                                  QStringLiteral("Zobrazit webovou stránku vybraného zařízení v seznamu..."),
                                  QStringLiteral("Zobrazit webovou stránku vybraného zařízení"),
                                  QStringLiteral("BtnListToWebURL"), this);
    LWebAddress = new QLabel(QStringLiteral("&Adresa:"), this);
    CBWebAddress = new QComboBox(this);
    CBWebAddress->setObjectName(QStringLiteral("CBWebAddress"));
    CBWebAddress->setEditable(true);
    CBWebAddress->setInsertPolicy(QComboBox::NoInsert);  // the history is kept by NavigateWebAddress
    CBWebAddress->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    LWebAddress->setBuddy(CBWebAddress);
    BtnWebGo = SmallButton(QStringLiteral("Načíst"), QStringLiteral("Načíst stránku!"),
                           QStringLiteral("Načíst stránku"), QStringLiteral("BtnWebGo"), this);
    BtnWebStop = SmallButton(QStringLiteral("Zastavit"), QStringLiteral("Zastavit načítání stránky!"),
                             QStringLiteral("Zastavit načítání stránky"), QStringLiteral("BtnWebStop"), this);

    auto* bar = new QHBoxLayout;
    bar->addWidget(BtnListToWebURL);
    bar->addWidget(LWebAddress);
    bar->addWidget(CBWebAddress, 1);
    bar->addWidget(BtnWebGo);
    bar->addWidget(BtnWebStop);
    FLayout = new QVBoxLayout(this);
    FLayout->addLayout(bar);
    FLayout->addStretch(1);  // the browser's place until it exists

    connect(BtnListToWebURL, &QPushButton::clicked, this, &TWebPage::BtnListToWebURLClick);
    connect(BtnWebGo, &QPushButton::clicked, this, &TWebPage::NavigateWebAddress);
    connect(BtnWebStop, &QPushButton::clicked, this, &TWebPage::BtnWebStopClick);
    connect(CBWebAddress->lineEdit(), &QLineEdit::returnPressed, this, &TWebPage::NavigateWebAddress);
}

void TWebPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    EnsureBrowser();
}

QWebEngineView* TWebPage::EnsureBrowser()
{
    if (WebBrowser) return WebBrowser;
    WebBrowser = new QWebEngineView(this);
    WebBrowser->setObjectName(QStringLiteral("WebBrowser"));
    WebBrowser->setAccessibleName(QStringLiteral("Webová stránka zařízení"));
    delete FLayout->takeAt(1);  // the stretch
    FLayout->addWidget(WebBrowser, 1);
    // Loading begins: the status says so; it ends (loaded, or failed with the
    // engine's own error page): the status is cleared and the box shows the
    // address reached, with the scheme and path the engine added.
    connect(WebBrowser, &QWebEngineView::loadStarted, this,
            [this] { FActivity.ShowStatus(QStringLiteral("Načítání stránky...")); });
    connect(WebBrowser, &QWebEngineView::loadFinished, this, [this](bool ok) {
        if (ok) CBWebAddress->setEditText(WebBrowser->url().toString());
        FActivity.ShowStatus(QString());
    });
    return WebBrowser;
}

void TWebPage::NavigateWebAddress()
{
    const QString text = CBWebAddress->currentText();
    if (text.isEmpty()) return;
    // Each address once, the latest on top; an entry differing only in
    // letter case is the same address and keeps its spelling.
    const int found = CBWebAddress->findText(text, Qt::MatchFixedString);
    const QString entry = found >= 0 ? CBWebAddress->itemText(found) : text;
    if (found >= 0) CBWebAddress->removeItem(found);
    CBWebAddress->insertItem(0, entry);
    CBWebAddress->setEditText(text);
    // A bare address goes to the engine as a browser's address bar takes it.
    EnsureBrowser()->setUrl(QUrl::fromUserInput(text));
}

void TWebPage::NavigateTo(const QString& address)
{
    CBWebAddress->setEditText(address);
    NavigateWebAddress();
}

void TWebPage::BtnListToWebURLClick()
{
    const TDeviceListItem* item = FDeviceList.SelectedItem();
    if (!item || item->ip.isEmpty()) return;
    NavigateTo(item->ip);
}

void TWebPage::BtnWebStopClick()
{
    if (WebBrowser) WebBrowser->stop();
}

QStringList TWebPage::History() const
{
    QStringList history;
    for (int i = 0; i < CBWebAddress->count(); ++i) history << CBWebAddress->itemText(i);
    return history;
}

void TWebPage::LoadSettings(const TWebSettings& settings)
{
    CBWebAddress->clear();
    CBWebAddress->addItems(settings.WebHistory);
    CBWebAddress->setEditText(settings.WebAddress);
}

TWebSettings TWebPage::SaveSettings() const
{
    return TWebSettings{CBWebAddress->currentText(), History()};
}
