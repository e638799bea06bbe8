/*
 * Builds the transmitter dialog's two pages, opens the typed COM port at 9600 baud on a plain 8N1
 * line, and drives TZQS16Link from a 100 ms timer. The dialog is also the link's IZQSPort: the
 * private overrides hand the link's reads and writes to FCOM, so each frame goes through the same
 * driver the dialog opens and closes. The link's signals write straight into the widgets, while
 * the texts that depend only on time are refreshed every tenth tick. Any exception from a tick or
 * a configuration write closes the port and shows its text.
 */
#include "terminals/ui/FormCfgZQS16.h"

#include "app/ui/MsgDlg.h"
#include "terminals/ui/ComPortList.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

// Q_INIT_RESOURCE must be called from the global namespace.
static bool RegisterZQS16Resources()
{
    // Registers the zqs16 resource, which holds the wiring picture loaded from
    // ":/zqs16_wiring.svg" in BuildInfoPage.
    Q_INIT_RESOURCE(zqs16);
    return true;
}

namespace {

constexpr int kTickMs = 100;
constexpr int kTicksPerRefresh = 10;  // the state texts follow the time rules once a second
constexpr int kCellWidth = 50;
constexpr int kCellHeight = 22;

const QString kInfoText = QStringLiteral(
    "Vysílač stavových a impulzních signálů <B>ZQS-16</B> je původně určen pouze pro komunikaci s přijímačem "
    "<B>ZQR-16 (4)</B>. Od <B>čevna 2014</B> nový FirmWare umožňuje vysílač použít i jako vstupní jednotku pro "
    "regulátor <B>TQV-500</B>. Zde můžete nastavit, v jakém režimu bude vysílač pracovat: <B>ZQS-ZQR</B> nebo "
    "<B>ZQS-TQV</B>.<BR><BR>Postup:<BR><B>1)</B> Propojte vysílač s počítačem sériovým kabelem RS232 - viz schéma. "
    "<I>Pozn. Konektor vedle napájení nelze použít - je určen pro konfiguraci modulu XPort.</I><BR><B>2)</B> "
    "Zapněte napájení a otevřete příslušný COM port na kterém je kabel připojen.<BR><B>3)</B> Pokud se podaří "
    "navázat spojení, nastavte protokol komunikace, případně adresu vysílače!");

// A state text: its text is its content for a screen reader, and the
// keyboard reaches it.
QLabel* StateLabel(QWidget* parent, const char* name, const QString& description)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    // Plain text, so whatever the link's state text holds is never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setFocusPolicy(Qt::StrongFocus);
    label->setAccessibleDescription(description);
    return label;
}

}  // namespace

// The link gets the dialog itself as its port; IZQSPort is a private base, so this conversion is
// only possible inside the class, and the link reaches FCOM only through the overrides.
TCfgZQS16Form::TCfgZQS16Form(const TComPortPaths& portPaths, QWidget* parent)
    : QDialog(parent), FLink(static_cast<IZQSPort&>(*this))
{
    // A function-local static, so the resources are registered once per process however many
    // dialogs are built.
    static const bool registered = RegisterZQS16Resources();
    (void)registered;
    setObjectName(QStringLiteral("CfgZQS16Form"));
    setWindowTitle(QStringLiteral("Rozšířené možnosti nastavení vysílače ZQS-16"));
    setModal(false);

    Pager = new QTabWidget(this);
    Pager->setObjectName(QStringLiteral("Pager"));
    Pager->setAccessibleName(QStringLiteral("Stránky nastavení vysílače"));
    PageConnection = new QWidget(Pager);
    PageConnection->setObjectName(QStringLiteral("PageConnection"));
    PageInfo = new QWidget(Pager);
    PageInfo->setObjectName(QStringLiteral("PageInfo"));
    BuildConnectionPage();
    BuildInfoPage();
    Pager->addTab(PageConnection, QStringLiteral("Připojení a nastavení"));
    Pager->addTab(PageInfo, QStringLiteral("Informace"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Pager);
    resize(600, 520);

    FCOM.SetPortPaths(portPaths);
    FillPortList(portPaths);
    // Clears the selection FillComPortList restored, so the dialog opens with no port chosen and
    // UpdateZQSControls asks for one.
    CBCOMPort->setCurrentIndex(-1);

    Timer1.setInterval(kTickMs);
    connect(&Timer1, &QTimer::timeout, this, &TCfgZQS16Form::Timer1Timer);
    connect(CBCOMPort, &QComboBox::currentTextChanged, this, &TCfgZQS16Form::CBCOMPortChange);
    connect(BtnCOM, &QPushButton::clicked, this, &TCfgZQS16Form::BtnCOMClick);
    connect(BtnSetup, &QPushButton::clicked, this, &TCfgZQS16Form::BtnSetupClick);

    // Timer1Timer hides the indicator at the start of every tick, so it stays visible only for a
    // tick in which a valid frame arrived.
    connect(&FLink, &TZQS16Link::dataReceived, PanelData, &QWidget::show);
    connect(&FLink, &TZQS16Link::inputsReceived, this, &TCfgZQS16Form::ShowZQSInputs);
    // A reported -1 clears the selection, the same empty state the combo starts in.
    connect(&FLink, &TZQS16Link::protocolReceived, CBProto, &QComboBox::setCurrentIndex);
    connect(&FLink, &TZQS16Link::addressReceived, EAddr, &QSpinBox::setValue);
    connect(&FLink, &TZQS16Link::stateChanged, this, &TCfgZQS16Form::UpdateZQSControls);
    // The boxes open once the tick that found the reason has ended: the
    // timer keeps running under a box, and the link must not be entered
    // again in the middle of a frame.
    connect(
        &FLink, &TZQS16Link::configSaved, this, [this] { InfoBox(this, QStringLiteral("Konfigurace byla uložena!")); },
        Qt::QueuedConnection);
    connect(
        &FLink, &TZQS16Link::configNotConfirmed, this,
        [this] { ErrorBox(this, QStringLiteral("Nastavení konfigurace nebylo potvrzeno - opakujte!")); },
        Qt::QueuedConnection);
    // Sets the enabled states and texts before any port is open.
    UpdateZQSControls();
}

TCfgZQS16Form::~TCfgZQS16Form()
{
    // The timer stops first so that no tick can run against a port that is being closed.
    Timer1.stop();
    FCOM.Close();
}

void TCfgZQS16Form::BuildConnectionPage()
{
    QWidget* page = PageConnection;
    CBCOMPort = new QComboBox(page);
    CBCOMPort->setObjectName(QStringLiteral("CBCOMPort"));
    // Editable without insertion: a port name not in the list may be typed, but it is never added
    // to the list.
    CBCOMPort->setEditable(true);
    CBCOMPort->setInsertPolicy(QComboBox::NoInsert);
    CBCOMPort->setMinimumContentsLength(8);
    auto* portLabel = new QLabel(QStringLiteral("Port:"), page);
    portLabel->setBuddy(CBCOMPort);
    BtnCOM = new QPushButton(QStringLiteral("Připojit"), page);
    BtnCOM->setObjectName(QStringLiteral("BtnCOM"));
    LPortState = StateLabel(page, "LPortState", QStringLiteral("Stav portu"));

    Label2 = new QLabel(QStringLiteral("ZQS-16:"), page);
    Label2->setObjectName(QStringLiteral("Label2"));
    LZQSState = StateLabel(page, "LZQSState", QStringLiteral("Stav vysílače ZQS-16"));
    Label2->setBuddy(LZQSState);
    PanelData = new QLabel(QStringLiteral("...data"), page);
    PanelData->setObjectName(QStringLiteral("PanelData"));
    PanelData->setAlignment(Qt::AlignCenter);
    PanelData->setFrameShape(QFrame::Panel);
    PanelData->setAutoFillBackground(true);
    // Wide enough for "...data" plus a 16-pixel margin.
    PanelData->setMinimumWidth(PanelData->fontMetrics().horizontalAdvance(PanelData->text()) + 16);
    QPalette sky = PanelData->palette();
    sky.setColor(QPalette::Window, QColor(166, 202, 240));
    sky.setColor(QPalette::WindowText, Qt::black);
    PanelData->setPalette(sky);
    QSizePolicy keepPlace = PanelData->sizePolicy();
    // Keeps the indicator's place when hidden, so showing and hiding it every tick does not shift
    // the grid layout.
    keepPlace.setRetainSizeWhenHidden(true);
    PanelData->setSizePolicy(keepPlace);
    PanelData->hide();

    CBProto = new QComboBox(page);
    CBProto->setObjectName(QStringLiteral("CBProto"));
    CBProto->addItems({QStringLiteral("ZQS -> ZQR"), QStringLiteral("ZQS -> TQV")});
    // No protocol until the transmitter reports one; BtnSetupClick sends 0 if the user writes
    // while none is shown.
    CBProto->setCurrentIndex(-1);
    auto* protoLabel = new QLabel(QStringLiteral("Protokol"), page);
    protoLabel->setBuddy(CBProto);
    EAddr = new QSpinBox(page);
    EAddr->setObjectName(QStringLiteral("EAddr"));
    EAddr->setRange(0, 255);  // the frame carries one byte
    EAddr->setValue(0);
    auto* addrLabel = new QLabel(QStringLiteral("Adresa"), page);
    addrLabel->setBuddy(EAddr);
    BtnSetup = new QPushButton(QStringLiteral("Nastavit"), page);
    BtnSetup->setObjectName(QStringLiteral("BtnSetup"));

    Label1 = new QLabel(QStringLiteral("Stav vstupů:"), page);
    Label1->setObjectName(QStringLiteral("Label1"));
    // Grid1 holds inputs 1 to 8, Grid2 inputs 9 to 16; ShowZQSInputs and InputCellText both rely
    // on this split.
    Grid1 = MakeGrid(1, QStringLiteral("Grid1"));
    Grid2 = MakeGrid(9, QStringLiteral("Grid2"));
    Label1->setBuddy(Grid1);

    auto* grid = new QGridLayout;
    grid->addWidget(portLabel, 0, 0);
    grid->addWidget(CBCOMPort, 0, 1);
    grid->addWidget(BtnCOM, 0, 2);
    grid->addWidget(LPortState, 0, 3, 1, 2);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(LZQSState, 1, 1, 1, 3);
    grid->addWidget(PanelData, 1, 4);
    grid->addWidget(protoLabel, 2, 0);
    grid->addWidget(CBProto, 2, 1);
    grid->addWidget(addrLabel, 3, 0);
    grid->addWidget(EAddr, 3, 1);
    grid->addWidget(BtnSetup, 3, 2);
    grid->setColumnStretch(3, 1);

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addWidget(Label1);
    layout->addWidget(Grid1);
    layout->addWidget(Grid2);
    layout->addStretch();
}

QTableWidget* TCfgZQS16Form::MakeGrid(int firstInput, const QString& name)
{
    // Three rows, indexed by TGridRow, and eight input columns.
    auto* grid = new QTableWidget(3, 8, PageConnection);
    grid->setObjectName(name);
    grid->setAccessibleName(QStringLiteral("Stav vstupů %1 až %2").arg(firstInput).arg(firstInput + 7));
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setTabKeyNavigation(false);  // Tab leaves the grid; arrows move inside
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QStringList numbers;
    for (int i = 0; i < 8; ++i) numbers << QString::number(firstInput + i);
    grid->setHorizontalHeaderLabels(numbers);
    grid->setVerticalHeaderLabels({QStringLiteral("Stav"), QStringLiteral("Buf"), QStringLiteral("Interv")});
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->horizontalHeader()->setDefaultSectionSize(kCellWidth);
    grid->horizontalHeader()->setFixedHeight(kCellHeight);
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(kCellHeight);
    grid->verticalHeader()->setFixedWidth(kCellWidth);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 8; ++c) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            grid->setItem(r, c, item);
        }
    // The fixed size fits nine columns (eight cells and the row header) and four rows (three and
    // the column header) exactly, so no scroll bar is needed: with 50 by 22 cells that is 450 by
    // 88 plus the frame on both sides.
    const int frame = 2 * grid->frameWidth();
    grid->setFixedSize(kCellWidth * 9 + frame, kCellHeight * 4 + frame);
    return grid;
}

void TCfgZQS16Form::BuildInfoPage()
{
    ImageWiring = new QLabel(PageInfo);
    ImageWiring->setObjectName(QStringLiteral("ImageWiring"));
    // The SVG is rendered at the screen's pixel ratio so that the picture is sharp on high-density
    // displays.
    ImageWiring->setPixmap(QIcon(QStringLiteral(":/zqs16_wiring.svg")).pixmap(QSize(420, 250), devicePixelRatioF()));
    ImageWiring->setAlignment(Qt::AlignCenter);
    ImageWiring->setAccessibleName(QStringLiteral("Schéma zapojení: TxD vysílače na RxD (2) počítače, RxD vysílače "
                                                  "na TxD (3), GND na GND (5)"));
    HTMLabelInfo = new QLabel(kInfoText, PageInfo);
    HTMLabelInfo->setObjectName(QStringLiteral("HTMLabelInfo"));
    HTMLabelInfo->setTextFormat(Qt::RichText);
    HTMLabelInfo->setWordWrap(true);
    HTMLabelInfo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    HTMLabelInfo->setFocusPolicy(Qt::StrongFocus);
    HTMLabelInfo->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto* layout = new QVBoxLayout(PageInfo);
    layout->addWidget(HTMLabelInfo);
    layout->addWidget(ImageWiring, 1);
}

void TCfgZQS16Form::FillPortList(const TComPortPaths& paths) { FillComPortList(CBCOMPort, paths); }

QString TCfgZQS16Form::InputCellText(int input, TGridRow row) const
{
    // Any number outside 1..16 gives an empty text instead of a missing item.
    if (input < 1 || input > 16) return {};
    const QTableWidget* grid = input <= 8 ? Grid1 : Grid2;
    // Input 8 is Grid1's column 7, input 9 Grid2's column 0.
    return grid->item(int(row), (input - 1) % 8)->text();
}

// ---- Opening and closing ----------------------------------------------------

void TCfgZQS16Form::showEvent(QShowEvent* event)
{
    // The dialog is only hidden between uses, so its states are refreshed each time it is shown
    // again.
    UpdateZQSControls();
    QDialog::showEvent(event);
}

void TCfgZQS16Form::reject()
{
    // Closing the port before hiding stops the timer, so a hidden dialog never keeps polling the
    // transmitter.
    DisconnectZQSPort();
    QDialog::reject();
}

void TCfgZQS16Form::BtnCOMClick()
{
    // One button both connects and disconnects, depending on whether the driver reports the port
    // open.
    if (FCOM.Opened()) DisconnectZQSPort();
    else ConnectZQSPort();
}

void TCfgZQS16Form::CBCOMPortChange() { UpdateZQSControls(); }

void TCfgZQS16Form::ConnectZQSPort()
{
    // Any port still open is released before its settings are changed.
    FCOM.Close();
    // A name without a port number must not open the port used last.
    FCOM.SetPortNumber(0);
    FCOM.SetPortName(CBCOMPort->currentText());
    // The transmitter's line: 9600 baud, 8N1, with no direction control.
    SetPlain8N1Line(FCOM, br9600);
    FCOM.SetDirectionHandle(dhNone);
    if (FCOM.Open()) {
        // The counter restarts, so the first one-second refresh of the state texts comes ten ticks
        // after opening.
        FTimerCnt = 0;
        Timer1.start();
        // Called only after a successful open, so the link's 12 s silence rule counts from this
        // moment.
        FLink.PortOpened();
        UpdateZQSControls();
    } else {
        // The controls show the closed state before the error box appears.
        UpdateZQSControls();
        ErrorBox(this, QStringLiteral("Sériový port %1 se nepodařilo otevřít!").arg(CBCOMPort->currentText()));
    }
}

void TCfgZQS16Form::DisconnectZQSPort()
{
    // Port, timer, link state, then the widgets: after this no tick can run and the link holds
    // nothing pending.
    FCOM.Close();
    Timer1.stop();
    FLink.PortClosed();
    UpdateZQSControls();
}

void TCfgZQS16Form::PortFailed(const std::exception& error)
{
    // Called from the catch blocks of Timer1Timer and BtnSetupClick; the timer keeps running under
    // a box, so the port is closed and the timer stopped before ErrorBox opens.
    const QString message = QString::fromUtf8(error.what());
    DisconnectZQSPort();
    ErrorBox(this, message);
}

// ---- The tick and the frames ----------------------------------------------------

void TCfgZQS16Form::Timer1Timer()
{
    // Hidden on every tick; dataReceived, emitted inside Tick, shows it again when this tick
    // completed a frame.
    PanelData->hide();
    // A timeout already queued when the port closed finds it closed and does nothing.
    if (!FCOM.Opened()) return;
    try {
        FLink.Tick();
    } catch (const std::exception& e) {
        PortFailed(e);
        return;
    }
    // Between refreshes the link's signals update the widgets directly; only the time-driven
    // texts, such as a transmitter that fell silent, wait for this.
    if (++FTimerCnt % kTicksPerRefresh == 0) UpdateZQSControls();
}

void TCfgZQS16Form::ZQSPortWrite(const QByteArray& frame)
{
    // A driver error is not caught here; it passes through the link to Timer1Timer or
    // BtnSetupClick, which close the port.
    FCOM.Write(frame.constData(), int32_t(frame.size()));
}

void TCfgZQS16Form::ShowZQSInputs(const TZQSInputs& inputs)
{
    // Index i is input i + 1 and bit i of Mask: i 0..7 fill Grid1, i 8..15 Grid2, column i % 8.
    for (int i = 0; i < 16; ++i) {
        QTableWidget* grid = i < 8 ? Grid1 : Grid2;
        const int column = i % 8;
        // What a short frame did not carry is shown as unknown, not as the
        // previous frame's value.
        grid->item(grState, column)->setText(inputs.HasMask ? QString::number((inputs.Mask >> i) & 1) : QString());
        // With ByteCount 4, inputs 1 to 4 show their bytes and inputs 5 to 16 are left blank.
        grid->item(grBuf, column)->setText(i < inputs.ByteCount ? QString::number(inputs.Bytes[size_t(i)]) : QString());
        grid->item(grInterv, column)
            ->setText(i < inputs.IntervalCount ? FormatZQSInterval(inputs.Intervals[size_t(i)]) : QString());
    }
}

void TCfgZQS16Form::BtnSetupClick()
{
    // A combo with no selection (-1) sends protocol 0.
    const int protocol = std::max(0, CBProto->currentIndex());
    try {
        // The spin box already stays within 0..255, so the mask only matches the byte the frame
        // carries.
        FLink.SendZQSConfig(uint8_t(protocol), uint8_t(EAddr->value() & 0xFF));
    } catch (const std::exception& e) {
        PortFailed(e);
    }
}

void TCfgZQS16Form::UpdateZQSControls()
{
    const bool open = FCOM.Opened();
    // BtnCOM needs a name only to connect; while open the name can no longer change, since the
    // port combo is disabled.
    const bool named = !CBCOMPort->currentText().isEmpty();
    CBCOMPort->setEnabled(!open);
    BtnCOM->setEnabled(named);
    // The protocol, address and write button are enabled only while the port is open and the link
    // says the configuration may be changed.
    const bool editable = open && FLink.ConfigEditable();
    CBProto->setEnabled(editable);
    EAddr->setEnabled(editable);
    BtnSetup->setEnabled(editable);
    if (open) {
        BtnCOM->setText(QStringLiteral("Odpojit"));
        LPortState->setText(QStringLiteral("Port otevřen."));
        // The transmitter text is set only while open; after closing, the last text stays as it
        // was.
        LZQSState->setText(FLink.TransmitterStateText());
    } else {
        BtnCOM->setText(QStringLiteral("Připojit"));
        LPortState->setText(named ? QStringLiteral("Port není otevřen!") : QStringLiteral("Zadejte COM port!"));
    }
}
