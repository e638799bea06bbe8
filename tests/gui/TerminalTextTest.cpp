// The terminals' text area: how received text is rendered (control codes,
// line breaks, backspace, the 8-bit code page) and what typed keys send.
#include "app/TextDecoding.h"
#include "terminals/ui/TerminalText.h"

#include <QSignalSpy>
#include <QtTest>

class TerminalTextTest : public QObject {
    Q_OBJECT
private slots:
    void Renders_data();
    void Renders();
    void AppendsAcrossCallsAndReportsWhereTheTextChanged();
    void TypedCharactersGoOutInTheCodePage();
};

void TerminalTextTest::Renders_data()
{
    QTest::addColumn<QByteArray>("received");  // bytes, decoded as the terminals decode them
    QTest::addColumn<QString>("shown");        // lines joined by '\n'

    QTest::newRow("CR LF") << QByteArray("AB\r\nC") << "AB\nC";
    QTest::newRow("LF CR") << QByteArray("AB\n\rC") << "AB\nC";
    QTest::newRow("lone LF") << QByteArray("AB\nC") << "ABC";
    QTest::newRow("tab, escape, DEL") << QByteArray("\t\x1b[1m\x7f") << "<#9><#27>[1m\x7f";
    QTest::newRow("other controls") << QByteArray("\x01\x0b\x0c\x1f", 4) << "<#1><#11><#12><#31>";
    QTest::newRow("backspace") << QByteArray("AB\b") << "A";
    QTest::newRow("backspace joins lines") << QByteArray("AB\r\n\bC") << "ABC";
    QTest::newRow("backspace on empty") << QByteArray("\b\bA") << "A";
    QTest::newRow("backspace after a code") << QByteArray("\t\b") << "<#9";
    QTest::newRow("code page 1250") << QByteArray("\xe1\x9a") << "<#225><#353>";
    QTest::newRow("prompt line") << QByteArray("Your choice ? \r\n") << "Your choice ? \n";
}

void TerminalTextTest::Renders()
{
    QFETCH(QByteArray, received);
    QFETCH(QString, shown);
    TTerminalMemo memo;
    AppendTerminalText(&memo, DecodeWindows1250(received));
    QCOMPARE(memo.toPlainText(), shown);
    QCOMPARE(memo.textCursor().position(), memo.document()->characterCount() - 1);  // the caret at the end
}

void TerminalTextTest::AppendsAcrossCallsAndReportsWhereTheTextChanged()
{
    TTerminalMemo memo;
    QCOMPARE(AppendTerminalText(&memo, QString()), -1);
    QCOMPARE(AppendTerminalText(&memo, "press"), 0);
    QCOMPARE(AppendTerminalText(&memo, " enter\r"), 5);
    QCOMPARE(AppendTerminalText(&memo, "\b\b"), 10);  // the break and the "r" went
    QCOMPARE(memo.toPlainText(), "press ente");
    QCOMPARE(AppendTerminalText(&memo, "r"), 10);
    QCOMPARE(memo.toPlainText(), "press enter");
}

void TerminalTextTest::TypedCharactersGoOutInTheCodePage()
{
    // ž is 0x9E in Windows-1250 (its low 8 bits would be "~"); a character
    // the code page lacks is not sent at all.
    QCOMPARE(TerminalBytes(QStringLiteral("ž\r\bA€")), QByteArray("\x9e\r\bA\x80"));
    QCOMPARE(TerminalBytes(QStringLiteral("日x")), QByteArray("x"));

    TTerminalMemo memo;
    QSignalSpy typed(&memo, &TTerminalMemo::keyTyped);
    QTest::keyClick(&memo, Qt::Key_Return);
    QTest::keyClick(&memo, Qt::Key_Backspace);
    QKeyEvent zcaron(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("ž"));
    QApplication::sendEvent(&memo, &zcaron);
    QCOMPARE(typed.size(), 3);
    QCOMPARE(typed[0][0].toString(), "\r");
    QCOMPARE(typed[1][0].toString(), "\b");
    QCOMPARE(typed[2][0].toString(), QStringLiteral("ž"));
    QCOMPARE(memo.toPlainText(), QString());  // nothing shown locally
}

QTEST_MAIN(TerminalTextTest)
#include "TerminalTextTest.moc"
