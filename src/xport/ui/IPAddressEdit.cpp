#include "xport/ui/IPAddressEdit.h"

#include "xport/XPortDef.h"

TIPAddressEdit::TIPAddressEdit(QWidget* parent) : QLineEdit(parent)
{
    // Wide enough for "255.255.255.255" with a little room.
    setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("255.255.255.255")) + 24);
    connect(this, &QLineEdit::textChanged, this, &TIPAddressEdit::MarkValidity);
    MarkValidity();
}

bool TIPAddressEdit::IsValidAddress() const
{
    return IsValidIPStr(text().toStdString());
}

void TIPAddressEdit::MarkValidity()
{
    // An empty field is not marked: there is nothing wrong to point at yet.
    QPalette pal = palette();
    const bool bad = !text().isEmpty() && !IsValidAddress();
    pal.setColor(QPalette::Text, bad ? QColor(Qt::red) : QPalette().color(QPalette::Text));
    setPalette(pal);
    setToolTip(bad ? QStringLiteral("Neplatná IP adresa") : QString());
}
