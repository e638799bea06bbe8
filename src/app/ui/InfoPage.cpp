/*
 * Builds the information page: a logo drawn from an SVG resource, the program version, two link
 * labels, a start-up checkbox, a read-only HTML guide loaded from resources and a fixed-pitch box
 * for adapter details. Both links emit linkActivated with a placeholder target. One opens FWebUrl
 * through the desktop, and the other re-emits as GoToNetworkPage for whoever owns the page. A grid
 * ties the guide's width to the logo's so both form one column, while the header and the adapter
 * box share the stretching column.
 */
#include "app/ui/InfoPage.h"

#include "app/ui/LinkLabel.h"
#include "app/ui/QraResources.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

constexpr int kMargin = 12;
constexpr int kRightMargin = 20;  // MInfo ends this far from the page's right edge
// Drives four things at once: the rendered logo, its fixed size, the first column's minimum width
// and the guide's fixed width, so changing it keeps them aligned.
const QSize kLogoSize(480, 110);

// A label that looks and acts like a hyperlink and speaks its own text.
QLabel* MakeLink(const QString& text, const QString& objectName, QWidget* parent)
{
    // The caption is escaped so it is never read as markup. The target "#" is there only so that
    // Href() is non-empty and keyboard activation emits linkActivated.
    auto* label = new TLinkLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(text.toHtmlEscaped()), parent);
    label->setObjectName(objectName);
    label->setAccessibleName(text);
    label->setCursor(Qt::PointingHandCursor);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

}  // namespace

QUrl TInfoPage::DefaultWebUrl()
{
    return QUrl(QStringLiteral("https://www.korvex.example/"));
}

TInfoPage::TInfoPage(QWidget* parent, const QUrl& webUrl) : QWidget(parent), FWebUrl(webUrl)
{
    // Must run before the logo and the guide are read from ":/" paths below, or both come out
    // empty.
    InitQraResources();
    setObjectName(QStringLiteral("PageInfo"));

    Logo = new QLabel(this);
    Logo->setObjectName(QStringLiteral("Logo"));
    Logo->setAccessibleName(QStringLiteral("Logo KORVEX QRA"));
    // Rendered at the screen's pixel ratio so the SVG stays sharp. Without an SVG image plugin the
    // pixmap is null and the label shows nothing.
    Logo->setPixmap(QIcon(QStringLiteral(":/logo.svg")).pixmap(kLogoSize, qApp->devicePixelRatio()));
    Logo->setFixedSize(kLogoSize);

    auto* versionCaption = new QLabel(QStringLiteral("Verze programu:"), this);
    LVersion = new QLabel(QStringLiteral(QRA_VERSION), this);
    LVersion->setObjectName(QStringLiteral("LVersion"));
    LVersion->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = LVersion->font();
    bold.setBold(true);
    LVersion->setFont(bold);
    // A screen reader speaks the number itself; what it is goes in the description.
    LVersion->setAccessibleDescription(QStringLiteral("Verze programu"));

    LWebLink = MakeLink(QStringLiteral("Zobrazit informace na webu..."), QStringLiteral("LWebLink"), this);
    // The link's target argument is dropped; the page always opens FWebUrl.
    connect(LWebLink, &QLabel::linkActivated, this, &TInfoPage::OpenWebPage);
    LGoToSetup = MakeLink(QStringLiteral("Přejít na nastavení..."), QStringLiteral("LGoToSetup"), this);
    // Signal to signal: the page re-emits GoToNetworkPage for whoever switches pages.
    connect(LGoToSetup, &QLabel::linkActivated, this, &TInfoPage::GoToNetworkPage);

    CHBShowInfo = new QCheckBox(QStringLiteral("Zobrazit při spuštění"), this);
    CHBShowInfo->setObjectName(QStringLiteral("CHBShowInfo"));
    CHBShowInfo->setChecked(true);
    CHBShowInfo->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    REMemo = new QTextBrowser(this);
    REMemo->setObjectName(QStringLiteral("REMemo"));
    REMemo->setAccessibleName(QStringLiteral("Informace o programu"));
    // Clicked links in the guide neither navigate nor replace the loaded document.
    REMemo->setOpenLinks(false);
    LoadInfoDocument();

    auto* adaptersCaption = new QLabel(QStringLiteral("Informace o síťových adapteréch:"), this);
    MInfo = new QPlainTextEdit(this);
    MInfo->setObjectName(QStringLiteral("MInfo"));
    MInfo->setReadOnly(true);
    MInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    MInfo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    adaptersCaption->setBuddy(MInfo);

    auto* versionRow = new QHBoxLayout;
    versionRow->setSpacing(6);
    versionRow->addWidget(versionCaption);
    versionRow->addWidget(LVersion);
    versionRow->addStretch();

    auto* header = new QVBoxLayout;
    header->addLayout(versionRow);
    header->addWidget(LWebLink);
    header->addWidget(LGoToSetup);
    header->addWidget(CHBShowInfo);
    header->addStretch();
    header->addWidget(adaptersCaption);

    // Column 0 is as wide as the logo, so the document lines up under it;
    // column 1 takes the rest up to the right margin.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(kMargin, kMargin, kRightMargin, kMargin);
    grid->setHorizontalSpacing(kMargin);
    grid->addWidget(Logo, 0, 0);
    grid->addLayout(header, 0, 1);
    grid->addWidget(REMemo, 1, 0);
    grid->addWidget(MInfo, 1, 1);
    grid->setColumnMinimumWidth(0, kLogoSize.width());
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);
    // The same width as the logo; together with the column minimum above, this holds the first
    // column at the logo's width.
    REMemo->setFixedWidth(kLogoSize.width());
}

bool TInfoPage::ShowInfo() const
{
    return CHBShowInfo->isChecked();
}

void TInfoPage::SetShowInfo(bool show)
{
    CHBShowInfo->setChecked(show);
}

void TInfoPage::SetAdapterInfo(const QString& text)
{
    MInfo->setPlainText(text);
}

void TInfoPage::OpenWebPage()
{
    QDesktopServices::openUrl(FWebUrl);
}

void TInfoPage::LoadInfoDocument()
{
    QFile file(QStringLiteral(":/info.html"));
    // A missing or unreadable resource leaves the guide empty without any message.
    if (file.open(QIODevice::ReadOnly)) REMemo->setHtml(QString::fromUtf8(file.readAll()));
}
