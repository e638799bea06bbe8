/*
 * A serial terminal page: it opens the chosen COM port at the chosen speed and parity with 8 data
 * bits, 1 stop bit and no handshaking, and a 50 ms timer reads the incoming bytes, decodes them as
 * Windows-1250 and appends them to the memo. Typed keys are turned into bytes by TerminalBytes and
 * written; the RTS and DTR boxes drive those lines, and the CTS, DSR and DCD panels are repainted
 * each tick. An optional automatic setup entry sends "x" every 500 ms until the received text
 * shows "PRESS ENTER", then sends a carriage return. Every port error closes the port and is
 * reported through TActivity.
 */
#include "terminals/ui/SerialTermPage.h"

#include "app/Activity.h"
#include "app/TextDecoding.h"
#include "app/ui/LinkLabel.h"
#include "terminals/ui/ComPortList.h"
#include "terminals/ui/TerminalText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kTickMs = 50;
constexpr int kTicksPerX = 10;  // one "x" every 500 ms
const QString kSetupPrompt = QStringLiteral("PRESS ENTER");

QLabel* LinePanel(const QString& caption, QWidget* parent)
{
    auto* panel = new QLabel(caption, parent);
    // The object names become "PanelCTS", "PanelDSR" and "PanelDCD".
    panel->setObjectName(QStringLiteral("Panel") + caption);
    panel->setAlignment(Qt::AlignCenter);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setMinimumWidth(panel->fontMetrics().horizontalAdvance(caption) + 16);
    panel->setAutoFillBackground(true);
    panel->setAccessibleName(QStringLiteral("Linka %1").arg(caption));
    return panel;
}

void PaintLine(QLabel* panel, bool on)
{
    // Yellow when the line is on, grey when it is off.
    const QColor colour = on ? QColor(255, 255, 0) : QColor(192, 192, 192);
    QPalette p = panel->palette();
    // UpdateSerialControls repaints every 50 ms; an unchanged colour returns early, so the palette
    // and the accessible description are only set when the line changes.
    if (p.color(QPalette::Window) == colour) return;
    p.setColor(QPalette::Window, colour);
    p.setColor(QPalette::WindowText, Qt::black);
    panel->setPalette(p);
    panel->setAccessibleDescription(on ? QStringLiteral("zapnuto") : QStringLiteral("vypnuto"));
}

}  // namespace

TSerialTermPage::TSerialTermPage(TActivity& activity, QWidget* parent) : QWidget(parent), FActivity(activity)
{
    setObjectName(QStringLiteral("PageCOM"));
    BuildLayout();
    // Default paths until LoadSettings supplies the configured ones.
    FillPortList({});
    SerialTermTimer.setInterval(kTickMs);
    connect(&SerialTermTimer, &QTimer::timeout, this, &TSerialTermPage::SerialTermTimerTimer);
    connect(BtnCOMOpen, &QPushButton::clicked, this, &TSerialTermPage::BtnCOMOpenClick);
    connect(BtnCOMClose, &QPushButton::clicked, this, &TSerialTermPage::BtnCOMCloseClick);
    connect(CBCOMPort, &QComboBox::currentTextChanged, this, &TSerialTermPage::UpdateSerialControls);
    connect(CHB_RTS, &QCheckBox::clicked, this, &TSerialTermPage::CHB_RTSClick);
    connect(CHB_DTR, &QCheckBox::clicked, this, &TSerialTermPage::CHB_DTRClick);
    connect(MemoCOM, &TTerminalMemo::keyTyped, this, &TSerialTermPage::MemoCOMKeyPress);
    connect(HTMLabel13, &QLabel::linkActivated, this, &TSerialTermPage::HTMLabel13AnchorClick);
    connect(HTMLabel3, &QLabel::linkActivated, this, [this](const QString& anchor) {
        // Its only link asks the owner to show the encoding help; any other anchor is ignored.
        if (anchor == QStringLiteral("show_ifmode")) Q_EMIT ifModeRequested();
    });
    UpdateSerialControls();
}

void TSerialTermPage::BuildLayout()
{
    BtnCOMOpen = new QPushButton(QStringLiteral("Připojit"), this);
    BtnCOMOpen->setObjectName(QStringLiteral("BtnCOMOpen"));
    BtnCOMClose = new QPushButton(QStringLiteral("Odpojit"), this);
    BtnCOMClose->setObjectName(QStringLiteral("BtnCOMClose"));

    CBCOMPort = new QComboBox(this);
    CBCOMPort->setObjectName(QStringLiteral("CBCOMPort"));
    CBCOMPort->setEditable(true);
    CBCOMPort->setInsertPolicy(QComboBox::NoInsert);
    CBCOMPort->setMinimumContentsLength(8);
    CBCOMBaud = new QComboBox(this);
    CBCOMBaud->setObjectName(QStringLiteral("CBCOMBaud"));
    // Rates as text; BtnCOMOpenClick converts the chosen one and falls back to 9600 when
    // BaudRateFromValue does not know it.
    CBCOMBaud->addItems({"300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"});
    CBCOMBaud->setCurrentText(QStringLiteral("9600"));
    CBCOMParity = new QComboBox(this);
    CBCOMParity->setObjectName(QStringLiteral("CBCOMParity"));
    CBCOMParity->addItems({QStringLiteral("žádná"), QStringLiteral("lichá (odd)"), QStringLiteral("sudá (even)")});
    CBCOMParity->setCurrentIndex(0);
    auto* portLabel = new QLabel(QStringLiteral("Port:"), this);
    portLabel->setBuddy(CBCOMPort);
    auto* baudLabel = new QLabel(QStringLiteral("Rychlost:"), this);
    baudLabel->setBuddy(CBCOMBaud);
    auto* parityLabel = new QLabel(QStringLiteral("Parita:"), this);
    parityLabel->setBuddy(CBCOMParity);

    CHB_RTS = new QCheckBox(QStringLiteral("RTS"), this);
    CHB_RTS->setObjectName(QStringLiteral("CHB_RTS"));
    CHB_RTS->setChecked(true);
    CHB_DTR = new QCheckBox(QStringLiteral("DTR"), this);
    CHB_DTR->setObjectName(QStringLiteral("CHB_DTR"));
    CHB_DTR->setChecked(true);
    PanelCTS = LinePanel(QStringLiteral("CTS"), this);
    PanelDSR = LinePanel(QStringLiteral("DSR"), this);
    PanelDCD = LinePanel(QStringLiteral("DCD"), this);

    HTMLabel3 = new TLinkLabel(QStringLiteral("<a href=\"show_ifmode\">Kódování \"I/F Mode\"...</a>"), this);
    HTMLabel3->setObjectName(QStringLiteral("HTMLabel3"));
    HTMLabel3->setAccessibleName(QStringLiteral("Kódování I/F Mode"));

    PanelXCOM = new QFrame(this);
    PanelXCOM->setObjectName(QStringLiteral("PanelXCOM"));
    PanelXCOM->setAutoFillBackground(true);
    QPalette green = PanelXCOM->palette();
    green.setColor(QPalette::Window, QColor(128, 204, 128));
    green.setColor(QPalette::WindowText, Qt::black);
    PanelXCOM->setPalette(green);
    HTMLabel13 = new TLinkLabel(
        QStringLiteral("Nyní restartujte zařízení a podržte klávesu malé \"<B>x</B>\"...<BR>"
                       "Poté, až budete vyzváni, potvrďte vstup do SETUP MODE klávesou \"<B>ENTER</B>\"...<BR>"
                       "Chcete-li mít volné ruce, generujte tuto přihlašovací sekvenci "
                       "<A href=\"setup_enter\">automaticky zde...</A>"),
        PanelXCOM);
    HTMLabel13->setObjectName(QStringLiteral("HTMLabel13"));
    HTMLabel13->setAccessibleName(QStringLiteral("Vstup do SETUP MODE automaticky"));
    auto* helpLayout = new QVBoxLayout(PanelXCOM);
    helpLayout->addWidget(HTMLabel13);

    MemoCOM = new TTerminalMemo(this);
    MemoCOM->setObjectName(QStringLiteral("MemoCOM"));
    MemoCOM->setAccessibleName(QStringLiteral("Terminál sériového portu"));

    auto* controls = new QHBoxLayout;
    controls->addWidget(portLabel);
    controls->addWidget(CBCOMPort);
    controls->addWidget(baudLabel);
    controls->addWidget(CBCOMBaud);
    controls->addWidget(parityLabel);
    controls->addWidget(CBCOMParity);
    controls->addWidget(BtnCOMOpen);
    controls->addWidget(BtnCOMClose);
    controls->addSpacing(12);
    controls->addWidget(CHB_RTS);
    controls->addWidget(CHB_DTR);
    controls->addWidget(PanelCTS);
    controls->addWidget(PanelDSR);
    controls->addWidget(PanelDCD);
    controls->addStretch();
    controls->addWidget(HTMLabel3);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(PanelXCOM);
    layout->addWidget(MemoCOM, 1);
    // The help panel stays hidden until SerialPortStateChanged shows it on a successful open.
    PanelXCOM->hide();
}

void TSerialTermPage::FillPortList(const TComPortPaths& paths) { FillComPortList(CBCOMPort, paths); }

void TSerialTermPage::LoadSettings(const TTerminalSettings& settings)
{
    // The driver and the list must use the same paths, so that a listed name opens the same
    // device.
    FCOM.SetPortPaths(settings.COMPortPaths);
    FillPortList(settings.COMPortPaths);
    // An empty saved name selects nothing; a saved name missing from the list also gives -1, so
    // nothing is selected then either.
    CBCOMPort->setCurrentIndex(settings.COMPort.isEmpty() ? -1 : CBCOMPort->findText(settings.COMPort, Qt::MatchFixedString));
    UpdateSerialControls();
}

void TSerialTermPage::SaveSettings(TTerminalSettings& settings) const
{
    // The current text is saved whether it was chosen from the list or typed.
    settings.COMPort = CBCOMPort->currentText();
}

// ---- Connecting ------------------------------------------------------------------

void TSerialTermPage::BtnCOMOpenClick()
{
    // Closed first so that the new speed and parity never apply to a port left open.
    FCOM.Close();
    FCOM.SetPortName(CBCOMPort->currentText());
    FCOM.SetSpeed(BaudRateFromValue(CBCOMBaud->currentText().toUInt(), br9600));
    FCOM.SetParity(ParityFromIndex(CBCOMParity->currentIndex()));
    FCOM.SetDataBits(db8BITS);
    FCOM.SetStopBits(sb1BITS);
    // No flow control: RTS and DTR stay under the check boxes.
    FCOM.SetHwHandshaking(hhNONE);
    FCOM.SetSwHandshaking(shNONE);
    FCOM.SetDirectionHandle(dhNone);
    if (FCOM.Open()) {
        SerialPortStateChanged();
    } else {
        FActivity.ShowStatus(QStringLiteral("Sériový port %1 se nepodařilo otevřít!").arg(CBCOMPort->currentText()));
        UpdateSerialControls();
    }
}

void TSerialTermPage::BtnCOMCloseClick()
{
    if (!FCOM.Opened()) return;
    FCOM.Close();
    SerialPortStateChanged();
}

void TSerialTermPage::SerialPortStateChanged()
{
    const bool open = FCOM.Opened();
    if (open) {
        FActivity.ShowStatus(QStringLiteral("Sériový port COM%1 byl otevřen!").arg(FCOM.PortNumber()));
        MemoCOM->SetSessionOpen(true);
        // The lines take the check boxes' states once the port is open; a click while closed only
        // changed the box.
        FCOM.SetRTS(CHB_RTS->isChecked());
        FCOM.SetDTR(CHB_DTR->isChecked());
        MemoCOM->clear();
        PanelXCOM->show();
        // Each new session starts with no automatic setup entry pending.
        FSerialTermSetupEnter = false;
        MemoCOM->setFocus();
    } else {
        FActivity.ShowStatus(QStringLiteral("Sériový port COM%1 byl uzavřen!").arg(FCOM.PortNumber()));
        MemoCOM->SetSessionOpen(false);
    }
    // The timer runs only while the port is open, so reads never reach a closed port.
    if (open) SerialTermTimer.start();
    else SerialTermTimer.stop();
    UpdateSerialControls();
}

void TSerialTermPage::UpdateSerialControls()
{
    const bool open = FCOM.Opened();
    // Open only while closed and with a port, a speed and a parity all given.
    BtnCOMOpen->setEnabled(!open && !CBCOMPort->currentText().isEmpty() && !CBCOMBaud->currentText().isEmpty() &&
                           !CBCOMParity->currentText().isEmpty());
    BtnCOMClose->setEnabled(open);
    CBCOMPort->setEnabled(!open);
    CBCOMBaud->setEnabled(!open);
    CBCOMParity->setEnabled(!open);
    PaintLine(PanelCTS, open && FCOM.CTS());
    PaintLine(PanelDSR, open && FCOM.DSR());
    PaintLine(PanelDCD, open && FCOM.DCD());
    // Closing also takes away the setup help.
    if (!open) PanelXCOM->hide();
}

void TSerialTermPage::CHB_RTSClick()
{
    if (!FCOM.Opened()) return;
    FCOM.SetRTS(CHB_RTS->isChecked());
    UpdateSerialControls();
    // Focus goes back to the memo so typing continues at once.
    MemoCOM->setFocus();
}

void TSerialTermPage::CHB_DTRClick()
{
    if (!FCOM.Opened()) return;
    FCOM.SetDTR(CHB_DTR->isChecked());
    UpdateSerialControls();
    MemoCOM->setFocus();
}

// ---- Typing and receiving --------------------------------------------------------

void TSerialTermPage::MemoCOMKeyPress(const QString& text)
{
    if (!FCOM.Opened()) return;
    // Typing by hand dismisses the setup help.
    PanelXCOM->hide();
    // The code page's own byte: reducing ž to its low 8 bits would send "~".
    WriteToPort(TerminalBytes(text));
}

void TSerialTermPage::WriteToPort(const QByteArray& bytes)
{
    try {
        // Any write, typed or automatic, comes here, so each write failure closes the port the
        // same way.
        FCOM.WriteString(bytes);
    } catch (const std::exception& e) {
        PortFailed(e);
    }
}

void TSerialTermPage::PortFailed(const std::exception& error)
{
    const QString message = QString::fromUtf8(error.what());
    // SerialPortStateChanged then stops the timer and shows the closed state before the failure is
    // reported.
    FCOM.Close();
    SerialPortStateChanged();
    FActivity.ReportFailure(message);
}

void TSerialTermPage::SerialTermTimerTimer()
{
    // A port closed elsewhere stops the timer at the next tick.
    if (!FCOM.Opened()) {
        SerialTermTimer.stop();
        return;
    }
    QByteArray bytes;
    try {
        bytes = FCOM.ReadString();
    } catch (const std::exception& e) {
        PortFailed(e);
        return;
    }
    // The position from which the memo's text changed; SearchSetupPrompt takes a negative value as
    // no change.
    const int changedFrom = AppendTerminalText(MemoCOM, DecodeWindows1250(bytes));
    // Called every tick, so the CTS, DSR and DCD panels follow the lines every 50 ms.
    UpdateSerialControls();
    if (!FSerialTermSetupEnter) return;
    // The counter is not reset when an entry starts, so the first "x" goes out within ten ticks of
    // the click, not exactly 500 ms after it.
    if (++FSerialTermSetupEnterX % kTicksPerX == 0) {
        WriteToPort(QByteArrayLiteral("x"));
        // A failed write has already closed the port through PortFailed, so the search is skipped.
        if (!FCOM.Opened()) return;
    }
    SearchSetupPrompt(changedFrom);
}

void TSerialTermPage::SearchSetupPrompt(int changedFrom)
{
    // The whole text once when the entry starts (a prompt already shown
    // ends it at once), afterwards only what changed and the few characters
    // before it: a long session must not be rescanned every 50 ms.
    // One position more than the prompt's length: a split that only keeps
    // the text's blocks short takes a position but is no character.
    int from = -1;
    if (FSetupSearchAll) from = 0;
    else if (changedFrom >= 0) from = std::max(0, changedFrom - int(kSetupPrompt.size()));
    // Only the first search after the entry starts covers the whole text.
    FSetupSearchAll = false;
    if (from < 0) return;
    // Upper-cased first, so the prompt matches in any letter case.
    if (!TerminalShownText(MemoCOM, from).toUpper().contains(kSetupPrompt)) return;
    // The entry ends before the carriage return is written, so a failing write cannot send it
    // twice.
    FSerialTermSetupEnter = false;
    WriteToPort(QByteArrayLiteral("\r"));
    // The status is cleared only if the write kept the port open; otherwise the closed-port
    // message stays.
    if (FCOM.Opened()) FActivity.ShowStatus(QString());
}

void TSerialTermPage::HTMLabel13AnchorClick(const QString& anchor)
{
    if (anchor != QStringLiteral("setup_enter")) return;
    PanelXCOM->hide();
    // The next ticks send the "x" characters and search the whole text once, so a prompt already
    // shown ends the entry at once.
    FSerialTermSetupEnter = true;
    FSetupSearchAll = true;
    FActivity.ShowStatus(QStringLiteral("Čeká se na vstup do SETUP MODE - restartujte zařízení..."));
}
