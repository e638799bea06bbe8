#include "terminals/ui/WebPage.h"

#include "app/Activity.h"
#include "devicelist/DeviceList.h"
#include "devicelist/DeviceListHost.h"

#include <QCoreApplication>
#include <QComboBox>
#include <QCoroFuture>
#include <QLibrary>
#include <QPointer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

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

// The view hands the keyboard focus to an inner widget of the engine, made
// (and made anew) as pages load: that focus stop carries the view's name.
class TFocusStopNamer : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildPolished || event->type() == QEvent::ChildAdded) {
            auto* view = static_cast<QWidget*>(watched);
            if (QWidget* stop = view->focusProxy(); stop && stop->accessibleName() != view->accessibleName())
                stop->setAccessibleName(view->accessibleName());
        }
        return false;
    }
};

QString& BrowserModule()
{
    static QString path;
    return path;
}

using TStartWebEngine = void (*)();
using TCreateWebView = QWidget* (*)(QWidget*);

// The engine module's two entries, or why it cannot be loaded.
struct TBrowserModule {
    TStartWebEngine start = nullptr;
    TCreateWebView create = nullptr;
    QString error;
};

// Loads the first module of `candidates` that has both entries. Runs on a
// worker thread: loading the engine's libraries takes a tenth of a second
// or more and needs nothing of the GUI.
TBrowserModule LoadBrowserModule(const QStringList& candidates)
{
    TBrowserModule found;
    for (const QString& path : candidates) {
        QLibrary module(path);
        found.start = reinterpret_cast<TStartWebEngine>(module.resolve("QraStartWebEngine"));
        found.create = reinterpret_cast<TCreateWebView>(module.resolve("QraCreateWebView"));
        if (found.start && found.create) return found;
        found.error = module.errorString();
    }
    found.start = nullptr;
    found.create = nullptr;
    return found;
}

}  // namespace

void TWebPage::SetBrowserModule(const QString& path) { BrowserModule() = path; }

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
    LWebLoading = new QLabel(QStringLiteral("Načítání..."), this);
    LWebLoading->setObjectName(QStringLiteral("LWebLoading"));
    LWebLoading->setAlignment(Qt::AlignCenter);
    LWebLoading->setWordWrap(true);
    FLayout = new QVBoxLayout(this);
    FLayout->addLayout(bar);
    FLayout->addWidget(LWebLoading, 1);

    connect(BtnListToWebURL, &QPushButton::clicked, this, &TWebPage::BtnListToWebURLClick);
    connect(BtnWebGo, &QPushButton::clicked, this, &TWebPage::NavigateWebAddress);
    connect(BtnWebStop, &QPushButton::clicked, this, &TWebPage::BtnWebStopClick);
    connect(CBWebAddress->lineEdit(), &QLineEdit::returnPressed, this, &TWebPage::NavigateWebAddress);
}

void TWebPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    StartBrowser();
}

void TWebPage::StartBrowser()
{
    if (FBrowserTried) return;
    FBrowserTried = true;
    FActivity.Launch([this] { return MakeBrowser(); });
}

QCoro::Task<> TWebPage::MakeBrowser()
{
    // The page may go before the engine has started (its window closes).
    const QPointer<TWebPage> self(this);
    // The loading state reaches the screen first: the page has just been
    // shown, and the steps below keep the window from painting.
    co_await FActivity.Sleep(0);
    if (!self) co_return;
    if (isVisible()) LWebLoading->repaint();

    const QString dir = QCoreApplication::applicationDirPath();
    QStringList candidates = {dir + QStringLiteral("/libqra-webengine.so"),
                              dir + QStringLiteral("/../lib/qra/modules/libqra-webengine.so")};
    if (!BrowserModule().isEmpty()) candidates.prepend(BrowserModule());
    const QFuture<TBrowserModule> loading = QtConcurrent::run(LoadBrowserModule, candidates);
    const TBrowserModule module = co_await loading;
    if (!self) co_return;
    if (!module.start) {
        LWebLoading->setText(QStringLiteral("Prohlížeč webových stránek nelze spustit: %1").arg(module.error));
        LWebLoading->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        Q_EMIT browserStarted();
        co_return;
    }
    // The engine must start on this thread; the window paints before and
    // after it, and the view is made on the next turn.
    co_await FActivity.Sleep(0);
    if (!self) co_return;
    module.start();
    co_await FActivity.Sleep(0);
    if (!self) co_return;
    PlaceBrowser(module.create);
    if (!FPendingUrl.isEmpty()) WebBrowser->setProperty("url", FPendingUrl);
    FPendingUrl.clear();
    Q_EMIT browserStarted();
}

void TWebPage::PlaceBrowser(TCreateWebView create)
{
    WebBrowser = create(this);
    WebBrowser->setObjectName(QStringLiteral("WebBrowser"));
    WebBrowser->installEventFilter(new TFocusStopNamer(WebBrowser));
    WebBrowser->setAccessibleName(QStringLiteral("Webová stránka zařízení"));
    LWebLoading->hide();
    FLayout->addWidget(WebBrowser, 1);
    // The view is reached through its meta-object (the module is loaded at
    // run time): its url property, its loadStarted and loadFinished signals.
    connect(WebBrowser, SIGNAL(loadStarted()), this, SLOT(BrowserLoadStarted()));
    connect(WebBrowser, SIGNAL(loadFinished(bool)), this, SLOT(BrowserLoadFinished(bool)));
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
    const QUrl url = QUrl::fromUserInput(text);
    if (WebBrowser) {
        WebBrowser->setProperty("url", url);
    } else {
        FPendingUrl = url;
        StartBrowser();
    }
}

void TWebPage::BrowserLoadStarted() { FActivity.ShowStatus(QStringLiteral("Načítání stránky...")); }

void TWebPage::BrowserLoadFinished(bool ok)
{
    if (ok) CBWebAddress->setEditText(WebBrowser->property("url").toUrl().toString());
    FActivity.ShowStatus(QString());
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
    FPendingUrl.clear();
    if (WebBrowser) QMetaObject::invokeMethod(WebBrowser, "stop");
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
