// The terminals' text area: how received text is rendered (control codes,
// line breaks, backspace, the 8-bit code page) and what typed keys send.
#include "app/TextDecoding.h"
#include "terminals/ui/TerminalText.h"

#include <QMimeData>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

class TerminalTextTest : public QObject {
    Q_OBJECT
private slots:
    void Renders_data();
    void Renders();
    void AppendsAcrossCallsAndReportsWhereTheTextChanged();
    void LongLinesStayWholeAcrossAppendsBackspacesAndCopies();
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

// The text a terminal shows, kept as one string: what the area must equal.
QString Shown(QString shown, const QString& received)
{
    for (const QChar c : received) {
        if (c == u'\b') shown.chop(1);
        else if (c == u'\r') shown.append(u'\n');
        else if (c == u'\n') continue;
        else if (c.unicode() >= 0x20 && c.unicode() <= 0x7F) shown.append(c);
        else shown.append(QStringLiteral("<#%1>").arg(c.unicode()));
    }
    return shown;
}

void TerminalTextTest::LongLinesStayWholeAcrossAppendsBackspacesAndCopies()
{
    // Lines of tens of thousands of characters, grown in appends of every
    // size, with backspaces that reach back over earlier appends and line
    // breaks: the text shown, a search from any point and a copy of all
    // of it hold the lines whole.
    struct TMemo : TTerminalMemo {
        using TTerminalMemo::createMimeDataFromSelection;
    } memo;
    QString expected;
    QRandomGenerator random(20);
    const QString alphabet = QStringLiteral("abcdefgh\x01\x02\xff");
    for (int i = 0; i < 300; ++i) {
        QString received;
        const int size = random.bounded(i % 7 == 0 ? 6000 : 300);
        for (int k = 0; k < size; ++k) received.append(alphabet[random.bounded(alphabet.size())]);
        if (i % 5 == 0) received.append(QString(random.bounded(1, 40), u'\b'));
        if (i % 60 == 59) received.append(u"\r\n");
        if (i % 60 == 30) received.append(u"\r\b\b");
        AppendTerminalText(&memo, received);
        expected = Shown(expected, received);
        QCOMPARE(TerminalShownText(&memo).size(), expected.size());
        QVERIFY(TerminalShownText(&memo) == expected);
    }
    QVERIFY(expected.size() > 100000);
    QVERIFY(expected.section(u'\n', 0, 0).size() > 20000);

    // From a point: the text after it, breaks and all.
    const int from = memo.document()->characterCount() / 2;
    QVERIFY(expected.endsWith(TerminalShownText(&memo, from)));
    QVERIFY(TerminalShownText(&memo, from).size() > expected.size() / 3);

    memo.selectAll();
    std::unique_ptr<QMimeData> copied(memo.createMimeDataFromSelection());
    QVERIFY(copied->text() == expected);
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
