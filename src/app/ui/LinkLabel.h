// A label that stands for one link, as a keyboard user needs it: Tab stops on
// it once (a plain QLabel stops twice, once on the label and once on its
// anchor, and Shift+Tab cannot leave it), a focus frame shows where the
// keyboard is, and Enter or Space follow the link as a click does: both emit
// linkActivated with the anchor's target. A screen reader meets it as a link
// named by its caption, whose press action follows it.
#pragma once

#include <QLabel>

class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(QWidget* parent = nullptr);
    explicit TLinkLabel(const QString& html, QWidget* parent = nullptr);

    // The target of the first anchor in the text; empty when there is none.
    QString Href() const;
    // Follows the link as a click does; nothing without an anchor.
    void Activate();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;
};
