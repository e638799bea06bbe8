#include "xport/ui/FormInputQuery.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>
#include <QVBoxLayout>

namespace {

// Refuses any edit after which the text would take more than maxBytes in UTF-8.
// The line edit then keeps the text it had: a keystroke or a paste that does
// not fit does nothing.
class TUtf8LengthValidator : public QValidator {
public:
    TUtf8LengthValidator(int maxBytes, QObject* parent) : QValidator(parent), FMaxBytes(maxBytes) {}

    State validate(QString& input, int&) const override
    {
        return input.toUtf8().size() <= FMaxBytes ? Acceptable : Invalid;
    }

private:
    const int FMaxBytes;
};

}  // namespace

TInputQueryForm::TInputQueryForm(const QString& caption, const QString& prompt, const QString& initial,
                                 int maxUtf8Bytes, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("InputQueryForm"));
    setWindowTitle(caption);

    LPrompt = new QLabel(prompt, this);
    EText = new QLineEdit(this);
    EText->setObjectName(QStringLiteral("EText"));
    EText->setMinimumWidth(EText->fontMetrics().averageCharWidth() * 40);
    LPrompt->setBuddy(EText);
    if (maxUtf8Bytes > 0) EText->setValidator(new TUtf8LengthValidator(maxUtf8Bytes, EText));
    // A longer text from elsewhere (a list file) is shown as it is; OK waits
    // until the user has shortened it.
    EText->setText(initial);

    BtnOK = new QPushButton(QStringLiteral("OK"), this);
    BtnOK->setObjectName(QStringLiteral("OK"));
    BtnOK->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("Storno"), this);
    BtnCancel->setObjectName(QStringLiteral("Storno"));
    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    const auto enableOK = [this] { BtnOK->setEnabled(EText->hasAcceptableInput()); };
    connect(EText, &QLineEdit::textChanged, this, enableOK);
    enableOK();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnOK);
    buttons->addWidget(BtnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(LPrompt);
    layout->addWidget(EText);
    layout->addSpacing(12);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString TInputQueryForm::Text() const
{
    return EText->text();
}

void TInputQueryForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    EText->setFocus();
    EText->selectAll();
}
