#include "xport/ui/FormIPRange.h"

#include "xport/ui/IPAddressEdit.h"
#include "app/ui/MsgDlg.h"
#include "xport/XPortDef.h"

#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <arpa/inet.h>

#include <optional>

namespace {

// The address in a field as a host-order number, or nothing for an invalid text.
std::optional<uint32_t> FieldIP(const TIPAddressEdit* edit)
{
    in_addr ip{};
    if (!StrToIP(edit->text().toStdString(), ip)) return std::nullopt;
    return ntohl(ip.s_addr);
}

bool SameFirstThreeOctets(uint32_t a, uint32_t b)
{
    return (a >> 8) == (b >> 8);
}

QString IPText(uint32_t ip)
{
    return QString::fromStdString(HostIPToStr(ip));
}

}  // namespace

TIPRangeForm::TIPRangeForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("IPRangeForm"));
    setWindowTitle(QStringLiteral("Prohledat síť..."));

    auto* title = new QLabel(QStringLiteral("<b>Rozsah IP adres, kde bude provedeno hledání zařízení:</b>"), this);
    auto* note = new QLabel(QStringLiteral("<i>(může být mimo rozsah místní sítě)</i>"), this);

    EIP1 = new TIPAddressEdit(this);
    EIP1->setObjectName(QStringLiteral("EIP1"));
    EIP2 = new TIPAddressEdit(this);
    EIP2->setObjectName(QStringLiteral("EIP2"));
    auto* label1 = new QLabel(QStringLiteral("Počáteční adresa"), this);
    label1->setBuddy(EIP1);
    auto* label2 = new QLabel(QStringLiteral("Konečná adresa"), this);
    label2->setBuddy(EIP2);
    EIP1->installEventFilter(this);

    BtnOK = new QPushButton(QStringLiteral("OK"), this);
    BtnOK->setObjectName(QStringLiteral("OK"));
    BtnOK->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("Storno"), this);
    BtnCancel->setObjectName(QStringLiteral("Storno"));
    connect(BtnOK, &QPushButton::clicked, this, &TIPRangeForm::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &TIPRangeForm::reject);

    auto* fields = new QGridLayout;
    fields->addWidget(label1, 0, 0);
    fields->addWidget(label2, 0, 1);
    fields->addWidget(EIP1, 1, 0);
    fields->addWidget(EIP2, 1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(note);
    layout->addSpacing(8);
    layout->addLayout(fields);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    SetRange(0, 0);
}

void TIPRangeForm::SetRange(uint32_t ip1, uint32_t ip2)
{
    FIP1 = ip1;
    FIP2 = ip2;
    EIP1->setText(IPText(ip1));
    EIP2->setText(IPText(ip2));
}

bool TIPRangeForm::eventFilter(QObject* watched, QEvent* event)
{
    // Only a move to another control counts as leaving the field; a message
    // box or another window taking the activation does not.
    if (watched == EIP1 && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) EIP1Exit();
    }
    return QDialog::eventFilter(watched, event);
}

void TIPRangeForm::EIP1Exit()
{
    // Typing a new start address usually means a new network: the end
    // address follows it unless it already lies in the same /24.
    const auto ip1 = FieldIP(EIP1);
    if (!ip1) return;
    const auto ip2 = FieldIP(EIP2);
    if (!ip2 || !SameFirstThreeOctets(*ip1, *ip2)) EIP2->setText(EIP1->text().trimmed());
}

void TIPRangeForm::accept()
{
    const auto ip1 = FieldIP(EIP1);
    const auto ip2 = FieldIP(EIP2);
    if (!ip1 || !ip2) {
        ErrorBox(this, QStringLiteral("Neplatná IP adresa!"));
        TIPAddressEdit* bad = ip1 ? EIP2 : EIP1;
        bad->setFocus();
        bad->selectAll();
        return;
    }

    // Both rules are checked and reported, one message after the other.
    bool valid = true;
    if (!SameFirstThreeOctets(*ip1, *ip2)) {
        ErrorBox(this, QStringLiteral("Chybné zadání - první tři čísla adresy se musí shodovat!"));
        valid = false;
    }
    if (*ip2 < *ip1) {
        ErrorBox(this, QStringLiteral("Chybné zadání - koncová adresa musí být větší nebo stejná!"));
        valid = false;
    }
    if (!valid) return;

    // The range is taken only when it is accepted, so "Storno" after a
    // refused OK still leaves IP1()/IP2() as they were set.
    FIP1 = *ip1;
    FIP2 = *ip2;
    QDialog::accept();
}
