#include "app/ui/LinkLabel.h"

#include <QKeyEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTextBlock>
#include <QTextDocument>

TLinkLabel::TLinkLabel(QWidget* parent) : TLinkLabel(QString(), parent) {}

TLinkLabel::TLinkLabel(const QString& html, QWidget* parent) : QLabel(html, parent)
{
    setTextFormat(Qt::RichText);
    // The mouse follows the anchor through the label's own text control; the
    // keyboard is handled here, so the control must not take a second Tab stop.
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    setFocusPolicy(Qt::StrongFocus);
}

QString TLinkLabel::Href() const
{
    QTextDocument document;
    document.setHtml(text());
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor()) return it.fragment().charFormat().anchorHref();
    return {};
}

void TLinkLabel::keyPressEvent(QKeyEvent* event)
{
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const int key = event->key();
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        const QString href = Href();
        if (!href.isEmpty()) {
            event->accept();
            Q_EMIT linkActivated(href);
            return;
        }
    }
    QLabel::keyPressEvent(event);
}

void TLinkLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!hasFocus()) return;
    // Around the text, not the whole row the label may span.
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.backgroundColor = palette().color(backgroundRole());
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    option.rect = QStyle::alignedRect(layoutDirection(), align, sizeHint().boundedTo(contentsRect().size()),
                                      contentsRect());
    QStylePainter painter(this);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

bool TLinkLabel::focusNextPrevChild(bool next)
{
    // One Tab stop per label: skip QLabel's walk through its anchors.
    return QWidget::focusNextPrevChild(next);
}
