/*
 * Builds the ZQ module page: an introduction whose links ask for web or telnet setup of the host
 * in the address field, a picture of the module, and a hidden service group that Ctrl+Shift+Alt+S
 * or a left click with Ctrl+Shift+Alt on the picture shows and hides. Each service action reads
 * the address, port, model or file name at click time and runs the matching TZQService coroutine
 * through the activity under a wait cursor. The service reports back by signals: infoChanged fills
 * the information label and updateActiveChanged shows the progress bar and hides the update link.
 * The activity's status and progress are copied only while an update runs, and every action
 * control is disabled while any operation runs.
 */
#include "firmware/ui/PageZQ.h"

#include "app/HtmlColors.h"
#include "app/Settings.h"
#include "app/UserDialogs.h"
#include "app/ui/LinkLabel.h"
#include "app/ui/PageCaption.h"
#include "app/ui/QraResources.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

namespace {

// The picture's size in logical pixels; the pixmap is rendered at the screen's pixel ratio so it
// stays sharp.
const QSize kPictureSize(120, 150);

QLabel* MakeLink(const QString& objectName, const QString& caption, const QString& href, QWidget* parent)
{
    // Only the caption is escaped; the href is always one of the fixed anchor words passed in this
    // file, which the click handlers compare or ignore.
    auto* link = new TLinkLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(href, caption.toHtmlEscaped()), parent);
    link->setObjectName(objectName);
    // Screen readers get the plain caption, not the anchor markup.
    link->setAccessibleName(caption);
    link->setCursor(Qt::PointingHandCursor);
    link->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return link;
}

// The module texts give font sizes in points, which Qt's rich text reads as
// the logical HTML sizes 1..7; a style says what they mean.
QString ForLabel(const QString& html)
{
    QString text = WithHtmlColors(html);
    // The pattern is static so it is compiled once; each FONT tag's size is rewritten, e.g. <FONT
    // color="red" size="10"> becomes <FONT color="red" style="font-size:10pt">.
    static const QRegularExpression size(QStringLiteral("(<FONT\\b[^>]*?)\\bsize=\"(\\d+)\""),
                                         QRegularExpression::CaseInsensitiveOption);
    text.replace(size, QStringLiteral("\\1style=\"font-size:\\2pt\""));
    return text;
}

}  // namespace

TPageZQ::TPageZQ(TActivity& activity, IUserDialogs& dialogs, TZQModule& zq, QWidget* parent)
    : QWidget(parent), FActivity(activity), FDialogs(dialogs), FService(activity, dialogs, zq, this)
{
    InitQraResources();
    setObjectName(QStringLiteral("PageZQ"));
    const QString caption = QStringLiteral("ZQS, ZQR, ZQG");
    setAccessibleName(caption);

    LZQCaption = MakePageCaption(caption, this);
    LZQCaption->setObjectName(QStringLiteral("LZQCaption"));
    HTMLabel16 = new QLabel(
        QStringLiteral("Komunikační moduly <b>ZQS, ZQR a ZQG</b> vyrobené po 2017/10 se nastavují přes "
                       "<b>WEB</b> nebo <b>TELNET</b>: vyberte modul v seznamu zařízení a otevřete jeho nastavení "
                       "jedním z odkazů níže (moduly se starším FirmWare mají svou stránku <i>Staré ZQS, ZQR...</i>)."),
        this);
    HTMLabel16->setObjectName(QStringLiteral("HTMLabel16"));
    HTMLabel16->setWordWrap(true);
    // Rich text because the introduction uses bold and italic markup.
    HTMLabel16->setTextFormat(Qt::RichText);
    HTMLabel16->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    HTMLabel16->setMinimumWidth(320);
    LZQWebSetup = MakeLink(QStringLiteral("LZQWebSetup"), QStringLiteral("Nastavení přes WEB..."),
                           QStringLiteral("WebSetup"), this);
    LZQTelnetSetup = MakeLink(QStringLiteral("LZQTelnetSetup"), QStringLiteral("Nastavení přes TELNET..."),
                              QStringLiteral("TelnetSetup"), this);
    connect(LZQWebSetup, &QLabel::linkActivated, this, &TPageZQ::HTMLabel16AnchorClick);
    connect(LZQTelnetSetup, &QLabel::linkActivated, this, &TPageZQ::HTMLabel16AnchorClick);

    Image9 = new QLabel(this);
    Image9->setObjectName(QStringLiteral("Image9"));
    Image9->setAccessibleName(QStringLiteral("Komunikační modul ZQ"));
    Image9->setPixmap(QIcon(QStringLiteral(":/zq_module.svg")).pixmap(kPictureSize, devicePixelRatioF()));
    Image9->setFixedSize(kPictureSize);
    // The page handles the picture's mouse presses in its own eventFilter, without subclassing the
    // label.
    Image9->installEventFilter(this);

    BuildServiceGroup();

    auto* intro = new QVBoxLayout;
    intro->addWidget(HTMLabel16);
    intro->addWidget(LZQWebSetup, 0, Qt::AlignLeft);
    intro->addWidget(LZQTelnetSetup, 0, Qt::AlignLeft);
    intro->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addLayout(intro, 1);
    top->addWidget(Image9, 0, Qt::AlignTop);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LZQCaption);
    layout->addLayout(top);
    layout->addWidget(GB_ZQ_Servis);
    layout->addStretch(1);

    // The keyboard's way to the service group: only while the page shows.
    auto* toggle = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_S), this);
    toggle->setContext(Qt::WindowShortcut);
    connect(toggle, &QShortcut::activated, this, &TPageZQ::ToggleService);

    connect(&FService, &TZQService::infoChanged, this, &TPageZQ::ShowInfo);
    // The page's status line keeps the outcome of the last update.
    connect(&FService, &TZQService::updateActiveChanged, this, [this](bool active) {
        // Only the start of an update clears the line; at its end the text stays, while the bar
        // always returns to 0 and its visibility follows the state.
        if (active) {
            LZQFWUpdInfo->clear();
            LZQFWUpdInfo->setAccessibleName(QString());
        }
        ZQUProgressBar->setValue(0);
        ZQUProgressBar->setVisible(active);
        // Shows or hides the update link as the update starts or ends.
        UpdateZQControls();
    });
    // While an update runs the page repeats the status line and the progress.
    connect(&FActivity, &TActivity::statusChanged, this, [this](const QString& text) {
        // The activity's status is shared by every operation; outside an update it is not copied,
        // so a later information read leaves the update's outcome in place.
        if (!FService.UpdateActive()) return;
        LZQFWUpdInfo->setText(text);
        LZQFWUpdInfo->setAccessibleName(text);
    });
    connect(&FActivity, &TActivity::progressChanged, this, [this](int percent) {
        if (FService.UpdateActive()) ZQUProgressBar->setValue(percent);
    });
    // Any operation starting or ending enables or disables the action controls.
    connect(&FActivity, &TActivity::runningChanged, this, &TPageZQ::UpdateZQControls);
    UpdateZQControls();
}

void TPageZQ::BuildServiceGroup()
{
    GB_ZQ_Servis = new QGroupBox(QStringLiteral("Servisní funkce..."), this);
    GB_ZQ_Servis->setObjectName(QStringLiteral("GB_ZQ_Servis"));
    auto* grid = new QGridLayout(GB_ZQ_Servis);

    // The link only emits addressRequested; the fields change when SetAddress is called.
    LZQAddress = MakeLink(QStringLiteral("LZQAddress"), QStringLiteral(">> Adresa"), QStringLiteral("Address"), GB_ZQ_Servis);
    LZQAddress->setAccessibleName(QStringLiteral("Adresa vybraného zařízení"));
    EZQHost = new QLineEdit(GB_ZQ_Servis);
    EZQHost->setObjectName(QStringLiteral("EZQHost"));
    EZQHost->setAccessibleName(QStringLiteral("Adresa modulu"));
    EZQHost->setToolTip(QStringLiteral("IP adresa modulu; prázdná pro sériovou linku RS485"));
    auto* portLabel = new QLabel(QStringLiteral("Port"), GB_ZQ_Servis);
    EZQPort = new QLineEdit(GB_ZQ_Servis);
    EZQPort->setObjectName(QStringLiteral("EZQPort"));
    EZQPort->setAccessibleName(QStringLiteral("Port modulu"));
    EZQPort->setMaximumWidth(90);
    portLabel->setBuddy(EZQPort);
    LZQInfoLoad = MakeLink(QStringLiteral("LZQInfoLoad"), QStringLiteral("Načíst informace o typu a verzi..."),
                           QStringLiteral("InfoLoad"), GB_ZQ_Servis);
    auto* addressRow = new QHBoxLayout;
    addressRow->addWidget(LZQAddress);
    addressRow->addWidget(EZQHost, 1);
    addressRow->addWidget(portLabel);
    addressRow->addWidget(EZQPort);
    addressRow->addSpacing(12);
    addressRow->addWidget(LZQInfoLoad);
    grid->addLayout(addressRow, 0, 0, 1, 3);

    LHZQInfo = new QLabel(GB_ZQ_Servis);
    LHZQInfo->setObjectName(QStringLiteral("LHZQInfo"));
    LHZQInfo->setTextFormat(Qt::RichText);
    LHZQInfo->setWordWrap(true);
    LHZQInfo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    LHZQInfo->setFocusPolicy(Qt::StrongFocus);
    LHZQInfo->setMinimumHeight(60);
    grid->addWidget(LHZQInfo, 1, 0, 1, 3);
    // Shown once here from the service's current text; later changes arrive through infoChanged.
    ShowInfo(FService.InfoHtml());

    auto* platformLabel = new QLabel(QStringLiteral("Platform ID:"), GB_ZQ_Servis);
    CBZQPlatform = new QComboBox(GB_ZQ_Servis);
    CBZQPlatform->setObjectName(QStringLiteral("CBZQPlatform"));
    CBZQPlatform->addItems(ZQPlatformItems());
    CBZQPlatform->setMaxVisibleItems(16);
    // No model is preselected; pressing the button with nothing chosen passes an empty text, which
    // parses to no valid choice.
    CBZQPlatform->setCurrentIndex(-1);
    QFont fixed = CBZQPlatform->font();
    // The style hint lets Qt fall back to another monospace font where this family is not
    // installed.
    fixed.setFamily(QStringLiteral("DejaVu Sans Mono"));
    fixed.setStyleHint(QFont::Monospace);
    CBZQPlatform->setFont(fixed);  // the model names line up as in the list of models
    platformLabel->setBuddy(CBZQPlatform);
    BitBtn1 = new QPushButton(QStringLiteral("Nastavit!"), GB_ZQ_Servis);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setAccessibleName(QStringLiteral("Nastavit platformu"));
    auto* platformRow = new QHBoxLayout;
    platformRow->addWidget(platformLabel);
    platformRow->addWidget(CBZQPlatform, 1);
    platformRow->addWidget(BitBtn1);
    grid->addLayout(platformRow, 2, 0, 1, 3);

    auto* fileLabel =
        new QLabel(QStringLiteral("Zadejte soubor pro aktualizaci: FirmWare, CGI a Správce webu:"), GB_ZQ_Servis);
    EZQFWFileName = new QLineEdit(GB_ZQ_Servis);
    EZQFWFileName->setObjectName(QStringLiteral("EZQFWFileName"));
    fileLabel->setBuddy(EZQFWFileName);
    BtnZQOpenFW = new QPushButton(QStringLiteral("..."), GB_ZQ_Servis);
    BtnZQOpenFW->setObjectName(QStringLiteral("BtnZQOpenFW"));
    BtnZQOpenFW->setAccessibleName(QStringLiteral("Vybrat soubor pro aktualizaci"));
    BtnZQOpenFW->setMaximumWidth(40);
    BtnZQUInfo = new QPushButton(QStringLiteral("i"), GB_ZQ_Servis);
    BtnZQUInfo->setObjectName(QStringLiteral("BtnZQUInfo"));
    BtnZQUInfo->setAccessibleName(QStringLiteral("Popis balíčku aktualizace"));
    BtnZQUInfo->setMaximumWidth(40);
    grid->addWidget(fileLabel, 3, 0, 1, 3);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(EZQFWFileName, 1);
    fileRow->addWidget(BtnZQOpenFW);
    fileRow->addWidget(BtnZQUInfo);
    grid->addLayout(fileRow, 4, 0, 1, 3);

    LZQUpdateFW = MakeLink(QStringLiteral("LZQUpdateFW"), QStringLiteral("Spustit aktualizaci..."),
                           QStringLiteral("Update"), GB_ZQ_Servis);
    LZQFWUpdInfo = new QLabel(GB_ZQ_Servis);
    LZQFWUpdInfo->setObjectName(QStringLiteral("LZQFWUpdInfo"));
    LZQFWUpdInfo->setWordWrap(true);
    LZQFWUpdInfo->setTextFormat(Qt::PlainText);  // status texts quote file names and device answers
    LZQFWUpdInfo->setStyleSheet(QStringLiteral("font-weight: bold; color: #800000;"));
    ZQUProgressBar = new QProgressBar(GB_ZQ_Servis);
    ZQUProgressBar->setObjectName(QStringLiteral("ZQUProgressBar"));
    ZQUProgressBar->setRange(0, 100);
    ZQUProgressBar->setValue(0);
    ZQUProgressBar->setAccessibleName(QStringLiteral("Průběh aktualizace modulu"));
    ZQUProgressBar->hide();
    grid->addWidget(LZQUpdateFW, 5, 0);
    grid->addWidget(LZQFWUpdInfo, 5, 1, 1, 2);
    grid->addWidget(ZQUProgressBar, 6, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    // The group starts hidden; only the shortcut or the picture click shows it.
    GB_ZQ_Servis->hide();

    connect(LZQAddress, &QLabel::linkActivated, this, &TPageZQ::addressRequested);
    connect(LZQInfoLoad, &QLabel::linkActivated, this, &TPageZQ::LZQInfoLoadClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TPageZQ::BitBtn1Click);
    connect(BtnZQOpenFW, &QPushButton::clicked, this, &TPageZQ::BtnZQOpenFWClick);
    connect(BtnZQUInfo, &QPushButton::clicked, this, &TPageZQ::BtnZQUInfoClick);
    connect(LZQUpdateFW, &QLabel::linkActivated, this, &TPageZQ::LZQUpdateFWClick);
}

// ---- Settings ------------------------------------------------------------------

void TPageZQ::LoadSettings(const TZQSettings& settings)
{
    EZQHost->setText(settings.ZQHost);
    EZQPort->setText(settings.ZQPort);
    EZQFWFileName->setText(settings.ZQUpdateFWFileName);
}

TZQSettings TPageZQ::SaveSettings() const
{
    TZQSettings settings;
    settings.ZQHost = EZQHost->text();
    settings.ZQPort = EZQPort->text();
    settings.ZQUpdateFWFileName = EZQFWFileName->text();
    return settings;
}

void TPageZQ::SetFirmwareSettings(const TFirmwareSettings& settings)
{
    FService.SetPackagePassword(settings.PackagePassword);
    FService.Module().SetAccessCode(settings.ZQAccessCode);
}

void TPageZQ::SetPortPaths(const TComPortPaths& paths) { FService.Module().SetPortPaths(paths); }

void TPageZQ::SetAddress(const QString& ip, uint16_t localPort)
{
    EZQHost->setText(ip);
    // The port is stored as text in the field and parsed only when an action uses it.
    EZQPort->setText(QString::number(localPort));
}

// ---- The service group ---------------------------------------------------------------

bool TPageZQ::eventFilter(QObject* watched, QEvent* event)
{
    // Only presses on the picture are looked at; the event still goes on to the base class, so the
    // filter never consumes it.
    if (watched == Image9 && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        Image9MouseDown(mouse->buttons(), mouse->modifiers());
    }
    return QWidget::eventFilter(watched, event);
}

// Any keypad modifier is ignored; every other extra key or button leaves the group as it is.
void TPageZQ::Image9MouseDown(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    // Exactly Shift, Ctrl, Alt and the left button: a press nobody makes by chance.
    if (buttons == Qt::LeftButton &&
        (modifiers & ~Qt::KeypadModifier) == (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        ToggleService();
}

// isVisibleTo(this) reads the group's own shown state even while the page itself is hidden, so the
// toggle always flips what the user last set.
void TPageZQ::ToggleService() { GB_ZQ_Servis->setVisible(!GB_ZQ_Servis->isVisibleTo(this)); }

void TPageZQ::HTMLabel16AnchorClick(const QString& anchor)
{
    const QString host = EZQHost->text().trimmed();
    // Anchors are compared without regard to case; any other anchor is ignored, and the host may
    // be empty.
    if (anchor.compare(QLatin1String("TelnetSetup"), Qt::CaseInsensitive) == 0) emit telnetSetupRequested(host);
    else if (anchor.compare(QLatin1String("WebSetup"), Qt::CaseInsensitive) == 0) emit webSetupRequested(host);
}

void TPageZQ::ShowInfo(const QString& html)
{
    LHZQInfo->setText(ForLabel(html));
    // The accessible name is the converted label text with tags stripped and blanks folded, so
    // "<b>Typ:</b>  ZQS" is read as "Typ: ZQS".
    LHZQInfo->setAccessibleName(QTextDocumentFragment::fromHtml(LHZQInfo->text()).toPlainText().simplified());
}

void TPageZQ::UpdateZQControls()
{
    const bool idle = !FActivity.Running();
    for (QWidget* w : {static_cast<QWidget*>(LZQAddress), static_cast<QWidget*>(LZQInfoLoad),
                       static_cast<QWidget*>(BitBtn1), static_cast<QWidget*>(BtnZQOpenFW),
                       static_cast<QWidget*>(BtnZQUInfo), static_cast<QWidget*>(LZQUpdateFW)})
        w->setEnabled(idle);
    // The update link stays hidden for the whole update, not only while it is disabled.
    LZQUpdateFW->setVisible(!FService.UpdateActive());
}

void TPageZQ::RunWithHourglass(TActivity::TOperation operation)
{
    // The operation is moved into the coroutine so it outlives this call; the guard restores the
    // cursor on every way out, an exception included.
    FActivity.Run([operation = std::move(operation)]() -> QCoro::Task<> {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        struct TRestore {
            ~TRestore() { QGuiApplication::restoreOverrideCursor(); }
        } restore;
        co_await operation();
    });
}

void TPageZQ::LZQInfoLoadClick()
{
    // Field values are taken at the click, so edits made while the operation runs do not affect
    // it.
    const QString host = EZQHost->text(), port = EZQPort->text();
    RunWithHourglass([this, host, port]() -> QCoro::Task<> {
        const bool loaded = co_await FService.LoadZQInfo(host, port);
        Q_UNUSED(loaded);  // a failure is already shown
    });
}

void TPageZQ::BitBtn1Click()
{
    const QString host = EZQHost->text(), port = EZQPort->text(), item = CBZQPlatform->currentText();
    RunWithHourglass([this, host, port, item]() -> QCoro::Task<> { co_await FService.ZQPlatformSetup(host, port, item); });
}

void TPageZQ::LZQUpdateFWClick()
{
    const QString host = EZQHost->text(), port = EZQPort->text(), file = EZQFWFileName->text();
    RunWithHourglass([this, host, port, file]() -> QCoro::Task<> { co_await FService.ZQFirmwareUpdate(host, port, file); });
}

void TPageZQ::BtnZQOpenFWClick()
{
    QFileDialog dialog(this, QStringLiteral("Otvřít soubor pro aktualizaci FirmWare modulu ZQ..."));
    dialog.setObjectName(QStringLiteral("ZQOpenFW"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Packages as the default; an Intel HEX file is valid input too.
    dialog.setNameFilters({QStringLiteral("Soubory aktualizace (*.fwz)"), QStringLiteral("Intel HEX (*.hex *.HEX)"),
                           QStringLiteral("Všechny soubory (*)")});
    // A name typed without an extension gets ".fwz".
    dialog.setDefaultSuffix(QStringLiteral("fwz"));
    const QString current = EZQFWFileName->text().trimmed();
    // The dialog opens on the file already entered, if any.
    if (!current.isEmpty()) dialog.selectFile(current);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    EZQFWFileName->setText(dialog.selectedFiles().first());
}

void TPageZQ::BtnZQUInfoClick()
{
    const QString file = EZQFWFileName->text();
    RunWithHourglass([this, file]() -> QCoro::Task<> {
        // An empty text means the file does not exist, and then no box is shown.
        const QString text = co_await FService.PackageDescription(file);
        if (!text.isEmpty()) FDialogs.InfoBox(text);
    });
}
