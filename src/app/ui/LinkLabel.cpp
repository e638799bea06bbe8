#include "app/ui/LinkLabel.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// What assistive technology sees: a link (a plain label would be announced
// as static text), named by its caption, that its press action follows.
class TLinkLabelAccessible : public QAccessibleWidget {
public:
    explicit TLinkLabelAccessible(TLinkLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty()) {
            QTextDocument document;
            document.setHtml(Label()->text());
            text = document.toPlainText().simplified();
        }
        return text;
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (Label()->isEnabled()) names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& name) override
    {
        if (name == pressAction() && Label()->isEnabled())
            Label()->Activate();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    TLinkLabel* Label() const { return static_cast<TLinkLabel*>(widget()); }
};

QAccessibleInterface* LinkLabelAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("TLinkLabel") && object && object->isWidgetType())
        return new TLinkLabelAccessible(static_cast<TLinkLabel*>(object));
    return nullptr;
}

}  // namespace

TLinkLabel::TLinkLabel(QWidget* parent) : TLinkLabel(QString(), parent) {}

TLinkLabel::TLinkLabel(const QString& html, QWidget* parent) : QLabel(html, parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(LinkLabelAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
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

void TLinkLabel::Activate()
{
    const QString href = Href();
    if (!href.isEmpty()) Q_EMIT linkActivated(href);
}

void TLinkLabel::keyPressEvent(QKeyEvent* event)
{
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const int key = event->key();
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && !Href().isEmpty()) {
        event->accept();
        Activate();
        return;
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
