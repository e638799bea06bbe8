#include "terminals/ui/TerminalText.h"

#include "app/TextDecoding.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolTip>

int AppendTerminalText(QPlainTextEdit* memo, const QString& text)
{
    if (text.isEmpty()) return -1;
    QTextCursor cursor(memo->document());
    cursor.movePosition(QTextCursor::End);
    int changedFrom = cursor.position();
    cursor.beginEditBlock();
    QString run;  // what goes in next, '\n' for a line break
    run.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code == 0x08) {
            if (!run.isEmpty()) {
                run.chop(1);
            } else if (cursor.position() > 0) {
                cursor.deletePreviousChar();
                changedFrom = std::min(changedFrom, cursor.position());
            }
        } else if (code == 0x0D) {
            run.append(u'\n');
        } else if (code == 0x0A) {
            // ignored: CR makes the break
        } else if (code >= 0x20 && code <= 0x7F) {
            run.append(c);
        } else {
            run.append(QStringLiteral("<#%1>").arg(unsigned(code)));
        }
        // Deletions act on the document, so what precedes them goes in first.
        if (code != 0x08 && run.size() >= 4096) {
            cursor.insertText(run);
            run.clear();
        }
    }
    if (!run.isEmpty()) cursor.insertText(run);
    cursor.endEditBlock();
    memo->setTextCursor(cursor);
    memo->ensureCursorVisible();
    return changedFrom;
}

QByteArray TerminalBytes(const QString& text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        const int b = EncodeWindows1250(c);
        if (b >= 0) bytes.append(static_cast<char>(b));
    }
    return bytes;
}

TTerminalMemo::TTerminalMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setAutoFillBackground(true);
    SetSessionOpen(false);
}

void TTerminalMemo::SetSessionOpen(bool open)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, open ? QToolTip::palette().color(QPalette::ToolTipBase) : QColor(221, 221, 221));
    p.setColor(QPalette::Text, open ? QToolTip::palette().color(QPalette::ToolTipText) : QColor(Qt::black));
    setPalette(p);
}

void TTerminalMemo::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll) ||
        event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab || event->text().isEmpty()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    Q_EMIT keyTyped(event->text());
    event->accept();
}
