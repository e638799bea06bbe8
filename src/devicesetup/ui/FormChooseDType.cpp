/*
 * Builds the type chooser dialog from a list of the chooser's type names, a clear button and OK.
 * ChooseDeviceType preselects the caller's current type, runs the dialog modally and hands back
 * the list's current text. A cleared selection (index -1) makes that text empty, which stands for
 * a device without a type.
 */
#include "devicesetup/ui/FormChooseDType.h"

#include "devicesetup/DeviceTypes.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TChooseDTypeForm::TChooseDTypeForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ChooseDTypeForm"));
    setWindowTitle(QStringLiteral("Nastavení typu zařízení"));

    CBType = new QComboBox(this);
    CBType->setObjectName(QStringLiteral("CBType"));
    CBType->addItems(ChooserDeviceTypes());
    // With nothing selected on first use, OK returns an empty name.
    CBType->setCurrentIndex(-1);
    CBType->setMinimumContentsLength(12);
    auto* label = new QLabel(QStringLiteral("Zvolte typ připojeného zařízení"), this);
    label->setBuddy(CBType);

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("x"));
    QFont bold = SpeedButton1->font();
    bold.setBold(true);
    SpeedButton1->setFont(bold);
    SpeedButton1->setToolTip(QStringLiteral("Zrušit výběr (zařízení bez typu)"));
    SpeedButton1->setAccessibleName(QStringLiteral("Zrušit výběr typu"));
    // Clearing leaves the dialog open; a following OK returns an empty name.
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { CBType->setCurrentIndex(-1); });

    // Escape and closing the window reject: that is the cancel.
    BtnOK = new QPushButton(QStringLiteral("OK"), this);
    BtnOK->setObjectName(QStringLiteral("OK"));
    BtnOK->setDefault(true);
    // OK is the only accepting path; as the default button it is also what Enter triggers.
    connect(BtnOK, &QPushButton::clicked, this, &TChooseDTypeForm::accept);

    auto* choice = new QHBoxLayout;
    choice->addWidget(CBType, 1);
    choice->addWidget(SpeedButton1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnOK);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addLayout(choice);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    // The dialog takes its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool TChooseDTypeForm::ChooseDeviceType(QString& name)
{
    if (!name.isEmpty()) {
        const int index = CBType->findText(name, Qt::MatchFixedString);  // whole text, any case
        // A current type the list lacks, such as "NBQ-TQV", returns before exec, so the dialog is
        // never shown.
        if (index < 0) return false;
        CBType->setCurrentIndex(index);
    }
    if (exec() != QDialog::Accepted) return false;
    // The list's spelling is returned, not the caller's: "nbq-100" in gives "NBQ-100" out, which
    // matters to callers comparing the result with the current name.
    name = CBType->currentText();
    return true;
}
