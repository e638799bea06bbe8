// The text area of both terminals: an append-only log of what the device
// sends, with control characters made visible, and the keys the user types
// going to the device instead of into the text.
#pragma once

#include <QPlainTextEdit>
#include <QString>

// Appends received text: CR gives a line break, LF is ignored, backspace
// deletes the last character (a whole line break at a line's start),
// 0x20..0x7F stand as they are, every other code as "<#n>" (a tab as <#9>).
// The caret goes to the end and the area scrolls to it; one edit at the end
// of the document, one repaint for all.
// The document position from which the text changed, -1 when nothing did.
int AppendTerminalText(QPlainTextEdit* memo, const QString& text);

// The text shown from document position `from` on, line breaks as '\n'.
// A line longer than the area keeps is held in several blocks (laying out
// one block costs its whole length on every append); the splits between
// them are no line breaks and do not appear here.
QString TerminalShownText(const QPlainTextEdit* memo, int from = 0);

// Read-only, fixed-pitch, no undo history (it would keep a second copy of
// everything received); typed characters go out through `keyTyped`. Tab and
// the copy and select-all keys keep their usual meaning; a copy holds the
// text as shown (TerminalShownText). Long lines wrap at the edge, anywhere,
// as on a terminal: a run of "<#n>" marks is no word to keep whole.
class TTerminalMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TTerminalMemo(QWidget* parent = nullptr);

    // Light grey while no session is open, the tooltip colour while one is.
    void SetSessionOpen(bool open);

Q_SIGNALS:
    void keyTyped(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
};

// The characters the 8-bit code page of the terminals (Windows-1250) can
// send, as its bytes; the others are left out.
QByteArray TerminalBytes(const QString& text);
