/*
 * A non-modal calculator that pairs the protocol and parity lists with a hexadecimal I/F Mode
 * edit. Each side's handler rebuilds the other through the record helpers: the lists go through
 * MakeInterfaceMode, and the byte goes through GetInterfaceProtocol and GetInterfaceParity. The
 * `changing` flag is held for the length of each handler, so the programmatic update of one side
 * does not run the other side's handler back.
 */
#include "devicesetup/ui/FormIFMode.h"

#include "devicesetup/ui/SerialLineItems.h"
#include "xport/XPortDef.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TIFModeForm::TIFModeForm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("IFModeForm"));
    setWindowTitle(QStringLiteral("Kódování I/F Mode"));
    // Non-modal, so the main window stays usable while the calculator is open.
    setModal(false);

    CBProtocol = new QComboBox(this);
    CBProtocol->setObjectName(QStringLiteral("CBProtocol"));
    CBProtocol->addItems(ProtocolItems());
    CBParity = new QComboBox(this);
    CBParity->setObjectName(QStringLiteral("CBParity"));
    CBParity->addItems(ParityItems());
    // Set before the signals are connected, so this initial text does not drive the lists.
    EIFMode = new QLineEdit(QStringLiteral("4C"), this);
    EIFMode->setObjectName(QStringLiteral("EIFMode"));
    // Wide enough for eight hex digits plus a margin.
    EIFMode->setMaximumWidth(EIFMode->fontMetrics().horizontalAdvance(QStringLiteral("00000000")) + 16);

    auto* protocolLabel = new QLabel(QStringLiteral("Protokol"), this);
    protocolLabel->setBuddy(CBProtocol);
    auto* parityLabel = new QLabel(QStringLiteral("Parita"), this);
    parityLabel->setBuddy(CBParity);
    auto* modeLabel = new QLabel(QStringLiteral("<b>I/F Mode</b>"), this);
    modeLabel->setBuddy(EIFMode);

    BtnClose = new QPushButton(QStringLiteral("Zavřít"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    connect(BtnClose, &QPushButton::clicked, this, &TIFModeForm::close);

    // Both lists share one handler because the byte needs both selections.
    connect(CBProtocol, &QComboBox::currentIndexChanged, this, &TIFModeForm::CBNBQ200ProtocolChange);
    connect(CBParity, &QComboBox::currentIndexChanged, this, &TIFModeForm::CBNBQ200ProtocolChange);
    connect(EIFMode, &QLineEdit::textChanged, this, &TIFModeForm::EIFModeChange);

    auto* form = new QFormLayout;
    form->addRow(protocolLabel, CBProtocol);
    form->addRow(parityLabel, CBParity);
    form->addRow(modeLabel, EIFMode);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnClose);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TIFModeForm::CBNBQ200ProtocolChange()
{
    if (changing) return;
    changing = true;
    // ItemCode turns "nothing selected" into code 0; what a zero code gives rests with
    // MakeInterfaceMode.
    const uint8_t mode = MakeInterfaceMode(ItemCode(CBParity->currentIndex()), ItemCode(CBProtocol->currentIndex()));
    // This fires textChanged, and EIFModeChange returns at once because `changing` is set.
    EIFMode->setText(IFModeHex(mode));
    changing = false;
}

void TIFModeForm::EIFModeChange()
{
    if (changing) return;
    changing = true;
    bool ok = false;
    // Surrounding spaces are ignored and either case of hex digits is accepted, so " 4c " parses;
    // empty or non-hex text clears both lists.
    const qulonglong value = EIFMode->text().trimmed().toULongLong(&ok, 16);
    if (!ok) {
        CBProtocol->setCurrentIndex(-1);
        CBParity->setCurrentIndex(-1);
    } else {
        // Only the protocol and parity bits count; item 0 (bits 10) selects nothing.
        const auto mode = static_cast<uint8_t>(value & 0xFF);
        // The helpers' codes are 1-based, so subtracting one gives the index; code 0 gives -1 and
        // clears the list.
        CBProtocol->setCurrentIndex(GetInterfaceProtocol(mode) - 1);
        CBParity->setCurrentIndex(GetInterfaceParity(mode) - 1);
    }
    changing = false;
}
