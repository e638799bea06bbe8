/*
 * A builder for the device setup pages. A page is assembled by calling the Add methods in order;
 * each adds a row to the current form layout (created on demand, or the one of an open group box)
 * and stores its widget in a member that stays null on pages without it. Fill, Clear, BuildRequest
 * and UpdateIFModeFromLists then act only on the members that exist, and fall back to FixedBaud,
 * FixedParity, FixedProtocol and TypeName where a page has no list. Object names are built from
 * the page prefix. SetLinkCaption and LinkCaption keep a link's plain caption apart from its HTML.
 */
#include "devicesetup/ui/SetupPage.h"

#include "app/ui/LinkLabel.h"
#include "app/ui/PageCaption.h"
#include "devicesetup/ui/SerialLineItems.h"
#include "xport/ui/IPAddressEdit.h"
#include "xport/XPortDef.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

QString QStr(const std::string& s)
{
    return QString::fromStdString(s);
}

// Sets a list's index without firing its change handlers: a refresh shows the
// device's own I/F Mode byte, which the lists alone cannot rebuild.
void SetIndexQuietly(QComboBox* list, int index)
{
    // A page without this list skips it.
    if (!list) return;
    const QSignalBlocker quiet(list);
    // The blocker lifts at the end of the scope and restores the list's earlier blocking state.
    list->setCurrentIndex(index);
}

void SetText(QLineEdit* edit, const QString& text)
{
    // A null edit is skipped, so Fill can pass every field whether the page has it or not.
    if (edit) edit->setText(text);
}

}  // namespace

QString IFModeCaption(const QString& hex)
{
    return QStringLiteral("I/F Mode (<B>%1</B>)").arg(hex);
}

TSetupPage::TSetupPage(const QString& objectName, const QString& prefix, const QString& caption,
                       const QString& description, QWidget* parent)
    : QWidget(parent), FPrefix(prefix), FLayout(new QVBoxLayout(this))
{
    setObjectName(objectName);
    setAccessibleName(caption);  // the page is announced by its heading
    QLabel* heading = MakePageCaption(caption, this);
    heading->setObjectName(QStringLiteral("L%1Caption").arg(prefix));
    FLayout->addWidget(heading);
    // The description becomes the first row of the form and creates it right below the heading.
    if (!description.isEmpty()) AddText(description);
}

QFormLayout* TSetupPage::Form()
{
    // The form is created on first use, so it sits below whatever the page layout already holds;
    // after EndGroup the next row starts a new form below the group.
    if (!FForm) {
        FForm = new QFormLayout;
        FForm->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
        FLayout->addLayout(FForm);
    }
    return FForm;
}

void TSetupPage::AddText(const QString& html)
{
    // While a group is open, the label belongs to the group, otherwise to the page; rich text lets
    // a description carry markup.
    auto* label = new QLabel(html, FGroup ? static_cast<QWidget*>(FGroup) : this);
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    Form()->addRow(label);
}

void TSetupPage::BeginGroup(const QString& title)
{
    // The group's form replaces the current one, so the following rows go into the group until
    // EndGroup or the setup button.
    FGroup = new QGroupBox(title, this);
    FForm = new QFormLayout(FGroup);
    FForm->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    FLayout->addWidget(FGroup);
}

void TSetupPage::EndGroup()
{
    // Dropping both means the next Form() call creates a fresh form below the group.
    FGroup = nullptr;
    FForm = nullptr;
}

void TSetupPage::AddIP()
{
    EIP = new QLineEdit(this);
    EIP->setObjectName(QStringLiteral("E%1IP").arg(FPrefix));
    // Shows the device's address only; it is disabled, and BuildRequest takes the address from its
    // argument instead.
    EIP->setEnabled(false);
    auto* label = new QLabel(QStringLiteral("IP adresa"), this);
    label->setBuddy(EIP);
    Form()->addRow(label, EIP);
}

QLineEdit* TSetupPage::AddPortEdit(const QString& label, const QString& name, const QString& accessibleName)
{
    // "10001" is shown until Fill puts in the device's value.
    auto* edit = new QLineEdit(QStringLiteral("10001"), this);
    edit->setObjectName(name);
    // Digits only, but wider than the port range: the port check names an
    // out-of-range number itself instead of the field swallowing it.
    edit->setValidator(new QIntValidator(0, 99999, edit));
    // Five characters match the validator's upper bound of 99999.
    edit->setMaxLength(5);
    edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 16);
    auto* buddy = new QLabel(label, this);
    buddy->setBuddy(edit);
    if (!accessibleName.isEmpty()) edit->setAccessibleName(accessibleName);
    Form()->addRow(buddy, edit);
    return edit;
}

void TSetupPage::AddPort(const QString& label, const QString& accessibleName)
{
    // For example, the label "TCP port" with prefix "X" gives "EXTCPPort", and any other label
    // gives "EXPort".
    const QString kind = label.startsWith(QStringLiteral("TCP")) ? QStringLiteral("TCPPort") : QStringLiteral("Port");
    EPort = AddPortEdit(label, QStringLiteral("E%1%2").arg(FPrefix, kind), accessibleName);
}

void TSetupPage::AddChannel2Port(const QString& label)
{
    // The object name ends in "UDPPort" whatever the label says.
    EChannel2Port = AddPortEdit(label, QStringLiteral("E%1UDPPort").arg(FPrefix));
}

void TSetupPage::AddRemoteIPWithPing()
{
    ERemoteIP = new TIPAddressEdit(this);
    ERemoteIP->setObjectName(QStringLiteral("E%1RemoteIP").arg(FPrefix));
    ERemoteIP->setAccessibleName(QStringLiteral("Vzdálená IP adresa"));
    auto* label = new QLabel(QStringLiteral("IP adresa"), this);
    label->setBuddy(ERemoteIP);
    // NewLink does not add the link to the form; it goes into the same row as the address edit.
    LPing = NewLink(QStringLiteral("L%1Ping").arg(FPrefix), QStringLiteral("PING"));
    // Not just "PING": the network page has several, each pinging something else.
    LPing->setAccessibleName(QStringLiteral("PING na vzdálenou IP adresu"));
    auto* row = new QHBoxLayout;
    row->addWidget(ERemoteIP);
    row->addWidget(LPing);
    Form()->addRow(label, row);
}

void TSetupPage::AddRemotePort()
{
    ERemotePort = AddPortEdit(QStringLiteral("Port"), QStringLiteral("E%1RemotePort").arg(FPrefix),
                              QStringLiteral("Vzdálený port"));
}

QComboBox* TSetupPage::AddList(const QString& label, const QString& name, const QStringList& items,
                               const QString& hint)
{
    auto* list = new QComboBox(this);
    list->setObjectName(name);
    list->addItems(items);
    // Nothing is selected until Fill or the user chooses, so ItemCode gives 0 until then.
    list->setCurrentIndex(-1);
    auto* buddy = new QLabel(label, this);
    buddy->setBuddy(list);
    if (hint.isEmpty()) {
        Form()->addRow(buddy, list);
    } else {
        auto* row = new QHBoxLayout;
        row->addWidget(list);
        // The hint is shown beside the list in the same row.
        row->addWidget(new QLabel(hint, this));
        Form()->addRow(buddy, row);
    }
    return list;
}

void TSetupPage::AddBaud(const QString& hint)
{
    CBBaud = AddList(QStringLiteral("Rychlost (Bd)"), QStringLiteral("CB%1Baud").arg(FPrefix), BaudRateItems(), hint);
}

void TSetupPage::AddProtocol()
{
    CBProtocol = AddList(QStringLiteral("Protokol"), QStringLiteral("CB%1Protocol").arg(FPrefix), ProtocolItems());
}

void TSetupPage::AddParity()
{
    CBParity = AddList(QStringLiteral("Parita"), QStringLiteral("CB%1Parity").arg(FPrefix), ParityItems());
}

void TSetupPage::AddIFMode()
{
    LIFMode = new QLabel(IFModeCaption(QStringLiteral("??")), this);
    LIFMode->setObjectName(QStringLiteral("L%1IFMode").arg(FPrefix));
    LIFMode->setTextFormat(Qt::RichText);
    Form()->addRow(LIFMode);
}

void TSetupPage::AddModelChoice(const QStringList& models)
{
    // When present, this list overrides TypeName in BuildRequest.
    CBType = AddList(QStringLiteral("Upřesněte typ"), QStringLiteral("CB%1Type").arg(FPrefix), models);
}

QLabel* TSetupPage::NewLink(const QString& objectName, const QString& caption)
{
    // NewLink only creates and labels the link; AddLink also puts it in the form as a full-width
    // row.
    auto* link = new TLinkLabel(this);
    link->setObjectName(objectName);
    SetLinkCaption(link, caption);
    return link;
}

QLabel* TSetupPage::AddLink(const QString& objectName, const QString& caption)
{
    QLabel* link = NewLink(objectName, caption);
    Form()->addRow(link);
    return link;
}

void TSetupPage::AddDeviceInfoLabel(const QString& initialText)
{
    LInfo = new QLabel(initialText, this);
    LInfo->setObjectName(QStringLiteral("L%1Info").arg(FPrefix));
    LInfo->setTextFormat(Qt::RichText);
    LInfo->setWordWrap(true);
    Form()->addRow(LInfo);
}

void TSetupPage::AddInfoMemo()
{
    MInfo = new QPlainTextEdit(this);
    MInfo->setObjectName(QStringLiteral("M%1Info").arg(FPrefix));
    MInfo->setReadOnly(true);
    MInfo->setAccessibleName(QStringLiteral("Odpověď zařízení"));
    // The memo goes straight into the page layout with stretch 1, outside any form or group, so it
    // takes the spare height.
    FLayout->addWidget(MInfo, 1);
}

void TSetupPage::AddSetupButton()
{
    // Closing any open group keeps the button outside it.
    EndGroup();
    // Without a memo to take the spare height, a stretch pushes the button to the bottom.
    if (!MInfo) FLayout->addStretch(1);
    BtnSetup = new QPushButton(QStringLiteral("Nastavit!"), this);
    BtnSetup->setObjectName(QStringLiteral("Btn%1Setup").arg(FPrefix));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(BtnSetup);
    FLayout->addLayout(row);
}

TSetupRequest TSetupPage::BuildRequest(const QString& ip) const
{
    TSetupRequest request;
    // An unselected model list gives an empty name, which makes ApplySetupRequest skip the type
    // check.
    request.typeName = CBType ? CBType->currentText() : TypeName;
    request.ip = ip;
    // A field the page lacks stays empty, which leaves that setting of the device unchanged.
    if (EPort) request.localPort = EPort->text();
    if (ERemoteIP) request.remoteIP = ERemoteIP->text();
    if (ERemotePort) request.remotePort = ERemotePort->text();
    if (EChannel2Port) request.channel2Port = EChannel2Port->text();
    // A page without the list sends its fixed code; a list with nothing selected sends 0.
    request.baud = CBBaud ? ItemCode(CBBaud->currentIndex()) : FixedBaud;
    request.parity = CBParity ? ItemCode(CBParity->currentIndex()) : FixedParity;
    request.protocol = CBProtocol ? ItemCode(CBProtocol->currentIndex()) : FixedProtocol;
    return request;
}

void TSetupPage::Fill(const TXPORTConfiguration* config)
{
    // With no record, or one not yet loaded, every field is blanked; the model list is left for
    // Clear.
    if (!config || !IsConfigLoaded(*config)) {
        // The cast gives the initializer list a single element type, since ERemoteIP has its own
        // class.
        for (QLineEdit* edit : {EIP, EPort, EChannel2Port, static_cast<QLineEdit*>(ERemoteIP), ERemotePort})
            SetText(edit, {});
        // Blanked quietly, so the change handlers do not run.
        for (QComboBox* list : {CBBaud, CBProtocol, CBParity}) SetIndexQuietly(list, -1);
        SetIFModeText({});
        return;
    }
    const auto& ch1 = config->Channel1;
    SetText(EIP, QStr(IPToStr(config->IPAddress)));
    // Ports are shown as decimal numbers, such as 10001.
    SetText(EPort, QString::number(ch1.LocalPort));
    SetText(EChannel2Port, QString::number(config->Channel2.LocalPort));
    SetText(ERemoteIP, QStr(IPToStr(ch1.RemoteIPAddr)));
    SetText(ERemotePort, QString::number(ch1.RemotePort));
    // The helpers' codes are 1-based; minus one gives the index, and code 0 gives -1, no
    // selection.
    SetIndexQuietly(CBBaud, GetLineSpeedIndex(ch1) - 1);
    SetIndexQuietly(CBProtocol, GetInterfaceProtocol(ch1.InterfaceMode) - 1);
    SetIndexQuietly(CBParity, GetInterfaceParity(ch1.InterfaceMode) - 1);
    // For example, a record byte of 0x4C gives "I/F Mode (<B>4C</B>)".
    SetIFModeText(IFModeCaption(IFModeHex(ch1.InterfaceMode)));
}

void TSetupPage::Clear()
{
    // Clear also drops the model choice, which Fill leaves alone.
    Fill(nullptr);
    SetIndexQuietly(CBType, -1);
}

void TSetupPage::UpdateIFModeFromLists()
{
    // The same fallbacks as in BuildRequest, so the caption shows the byte built from the codes a
    // setup would send.
    const int parity = CBParity ? ItemCode(CBParity->currentIndex()) : FixedParity;
    const int protocol = CBProtocol ? ItemCode(CBProtocol->currentIndex()) : FixedProtocol;
    SetIFModeText(IFModeCaption(IFModeHex(MakeInterfaceMode(parity, protocol))));
}

void TSetupPage::SetIFModeText(const QString& text)
{
    if (LIFMode) LIFMode->setText(text);
}

void SetLinkCaption(QLabel* link, const QString& caption)
{
    // The plain caption is kept in a property because the label's text is HTML.
    link->setProperty("caption", caption);
    // The caption is escaped, so characters such as & or < show as text.
    link->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(caption.toHtmlEscaped()));
    link->setAccessibleName(caption);
}

QString LinkCaption(const QLabel* link)
{
    // Gives the unescaped caption, not the label's HTML text.
    return link->property("caption").toString();
}
