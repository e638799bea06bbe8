#include "terminals/ui/TerminalText.h"

#include "app/TextDecoding.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolTip>

#include <algorithm>
#include <limits>

namespace {

// A line is held in blocks of at most this many characters: the layout of a
// block is redone whole whenever it changes, so one endless line (a device
// that never sends CR, a flood of "<#n>" marks) would cost more with every
// append. Small enough to lay out in well under a millisecond.
constexpr int kBlockChars = 4096;
// The user state of a block that continues the line of the block before it.
constexpr int kContinuesLine = 1;
constexpr int kStartsLine = -1;

void InsertShown(QTextCursor& cursor, const QString& run)
{
    qsizetype at = 0;
    while (at < run.size()) {
        if (run[at] == u'\n') {
            cursor.insertBlock();
            cursor.block().setUserState(kStartsLine);
            ++at;
            continue;
        }
        qsizetype lineEnd = run.indexOf(u'\n', at);
        if (lineEnd < 0) lineEnd = run.size();
        while (at < lineEnd) {
            int room = kBlockChars - (cursor.block().length() - 1);
            if (room <= 0) {
                cursor.insertBlock();
                cursor.block().setUserState(kContinuesLine);
                room = kBlockChars;
            }
            const qsizetype n = std::min<qsizetype>(room, lineEnd - at);
            cursor.insertText(run.mid(at, n));
            at += n;
        }
    }
}

// Deletes the character before the cursor; at a block's start, the split
// or line break before it. Two merged blocks keep the user state of the one
// that ends up last, which must be that of the first.
void DeletePrevious(QTextCursor& cursor)
{
    if (!cursor.atBlockStart()) {
        cursor.deletePreviousChar();
        return;
    }
    const int state = cursor.block().previous().userState();
    cursor.deletePreviousChar();
    cursor.block().setUserState(state);
}

// Deletes the last character shown, a line break counting as one.
void DeleteLastShown(QTextCursor& cursor)
{
    if (cursor.position() == 0) return;
    DeletePrevious(cursor);
    // A split that only keeps blocks short is never left last: the next
    // backspace would take it for a line break.
    const QTextBlock block = cursor.block();
    if (block.userState() == kContinuesLine && block.length() == 1) DeletePrevious(cursor);
}

QString ShownText(const QTextDocument* document, int from, int to)
{
    QString text;
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        const int start = std::max(from, block.position());
        if (block.position() > from && block.userState() != kContinuesLine) text.append(u'\n');
        const int end = std::min(to, block.position() + block.length() - 1);
        if (end > start) text.append(QStringView(block.text()).mid(start - block.position(), end - start));
    }
    return text;
}

}  // namespace

int AppendTerminalText(QPlainTextEdit* memo, const QString& text)
{
    if (text.isEmpty()) return -1;
    QTextCursor cursor(memo->document());
    cursor.movePosition(QTextCursor::End);
    int changedFrom = cursor.position();
    QString run;  // what goes in next, '\n' for a line break
    run.reserve(text.size());
    cursor.beginEditBlock();
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code == 0x08) {
            // Deletions act on the document only for what came in earlier.
            if (!run.isEmpty()) {
                run.chop(1);
            } else {
                DeleteLastShown(cursor);
                changedFrom = std::min(changedFrom, cursor.position());
            }
        } else if (code == 0x0D) {
            run.append(u'\n');
        } else if (code == 0x0A) {
            // ignored: CR makes the break
        } else if (code >= 0x20 && code <= 0x7F) {
            run.append(c);
        } else {
            run.append(u"<#");
            run.append(QString::number(unsigned(code)));
            run.append(u'>');
        }
    }
    InsertShown(cursor, run);
    cursor.endEditBlock();
    memo->setTextCursor(cursor);
    memo->ensureCursorVisible();
    return changedFrom;
}

QString TerminalShownText(const QPlainTextEdit* memo, int from)
{
    return ShownText(memo->document(), std::max(0, from), std::numeric_limits<int>::max());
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
    setWordWrapMode(QTextOption::WrapAnywhere);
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

QMimeData* TTerminalMemo::createMimeDataFromSelection() const
{
    const QTextCursor selection = textCursor();
    auto* mime = new QMimeData;
    mime->setText(ShownText(document(), selection.selectionStart(), selection.selectionEnd()));
    return mime;
}
