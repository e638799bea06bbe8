/*
 * A fixed-size dialog with one address field and OK and Storno buttons. OK goes through accept,
 * which keeps the dialog open until TIPAddressEdit accepts the field as an address. Every showing
 * puts the focus in the field with its text selected.
 */
#include "devicelist/ui/FormEnterIP.h"

#include "xport/ui/IPAddressEdit.h"
#include "app/ui/MsgDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TEnterIPForm::TEnterIPForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EnterIPForm"));
    setWindowTitle(QStringLiteral("Vložit IP adresu"));

    EIP = new TIPAddressEdit(this);
    EIP->setObjectName(QStringLiteral("EIP"));
    auto* label = new QLabel(QStringLiteral("IP adresa:"), this);
    label->setBuddy(EIP);

    // Enter in the field reaches the dialog, which presses the default button;
    // Escape reaches QDialog::reject.
    BtnOK = new QPushButton(QStringLiteral("OK"), this);
    BtnOK->setObjectName(QStringLiteral("OK"));
    BtnOK->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("Storno"), this);
    BtnCancel->setObjectName(QStringLiteral("Storno"));
    connect(BtnOK, &QPushButton::clicked, this, &TEnterIPForm::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &TEnterIPForm::reject);

    auto* field = new QHBoxLayout;
    field->addWidget(label);
    field->addWidget(EIP, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(field);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    // SetFixedSize keeps the dialog at its layout's size hint, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString TEnterIPForm::IPAddress() const
{
    return EIP->text().trimmed();
}

void TEnterIPForm::SetIPAddress(const QString& ip)
{
    EIP->setText(ip);
}

void TEnterIPForm::accept()
{
    // An invalid address shows an error, selects the field's text for retyping and leaves the
    // dialog open, so exec() returns Accepted only for a valid one.
    if (!EIP->IsValidAddress()) {
        ErrorBox(this, QStringLiteral("Neplatná IP adresa!"));
        EIP->setFocus();
        EIP->selectAll();
        return;
    }
    QDialog::accept();
}

void TEnterIPForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Done after the base class, so the focus is set once the dialog is visible.
    EIP->setFocus();
    EIP->selectAll();
}
