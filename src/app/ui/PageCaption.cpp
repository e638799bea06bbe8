/*
 * Creates a bold label at 1.4 times the page's font size (for example, 10 pt becomes 14 pt), owned
 * by the page.
 */
#include "app/ui/PageCaption.h"

#include <QFont>
#include <QLabel>

QLabel* MakePageCaption(const QString& caption, QWidget* page)
{
    auto* label = new QLabel(caption, page);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    label->setFont(font);
    return label;
}
