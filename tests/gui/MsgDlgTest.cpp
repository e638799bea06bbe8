// The message boxes: caption, icon, Czech buttons, and what each answer returns.
#include "app/ui/MsgDlg.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// shown stays false if no box appeared. size holds the box's sizeHint, which is the size its text
// asks for.
struct SeenBox {
    bool shown = false;
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QWidget* parent = nullptr;
    QSize size;
};

// Waits for the next modal message box, records what it shows and lets
// `answer` close it. The watch ends with the returned timer.
[[nodiscard]] std::unique_ptr<QTimer> AnswerNextBox(SeenBox& seen, std::function<void(QMessageBox*)> answer)
{
    auto poll = std::make_unique<QTimer>();
    QTimer* timer = poll.get();
    // The timer is the connection's context object, so the lambda, which holds seen by reference,
    // cannot run after the returned timer is destroyed at the end of the test.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &seen, answer] {
        // The functions under test return only after their box closes. The poll therefore fires
        // inside the box's own modal loop, where the box is the active modal widget.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        // Polling stops before the answer, so each watch handles exactly one box.
        timer->stop();
        seen.shown = true;
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.parent = box->parentWidget();
        seen.size = box->sizeHint();
        for (QAbstractButton* b : box->buttons()) seen.buttons << b->text();
        answer(box);
    });
    // The box is polled every 10 ms until it appears.
    poll->start(10);
    return poll;
}

// Click presses the first button whose text matches. When none matches, QFAIL fails the test and
// returns from this helper.
void Click(QMessageBox* box, const QString& buttonText)
{
    for (QAbstractButton* b : box->buttons())
        if (b->text() == buttonText) return b->click();
    QFAIL("button not found");
}

}  // namespace

class MsgDlgTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void errorBoxShowsTheTextWithOneOkButton()
    {
        QWidget owner;
        SeenBox seen;
        // The watch is kept in a named variable so the timer lives while ErrorBox blocks;
        // [[nodiscard]] warns if it is dropped.
        const auto watch = AnswerNextBox(seen, [](QMessageBox* box) { Click(box, "OK"); });
        ErrorBox(&owner, QStringLiteral("Zařízení (192.168.1.50) není připojeno!"));
        QVERIFY(seen.shown);
        QCOMPARE(seen.caption, QStringLiteral("QRA"));
        QCOMPARE(seen.text, QStringLiteral("Zařízení (192.168.1.50) není připojeno!"));
        QCOMPARE(seen.icon, QMessageBox::Critical);
        QCOMPARE(seen.buttons, QStringList{"OK"});
        QCOMPARE(seen.parent, &owner);
    }

    void errorBoxWithBlankTextShowsNothing()
    {
        SeenBox seen;
        const auto watch = AnswerNextBox(seen, [](QMessageBox* box) { box->reject(); });
        // Text made only of whitespace counts as blank, the same as an empty string, and neither
        // opens a box.
        ErrorBox(nullptr, QStringLiteral(" \t\n"));
        ErrorBox(nullptr, QString());
        QVERIFY(!seen.shown);
        QTest::qWait(50);  // the poll would have caught a box opened meanwhile
        QVERIFY(!seen.shown);
    }

    void infoBoxHasNoIcon()
    {
        SeenBox seen;
        const auto watch = AnswerNextBox(seen, [](QMessageBox* box) { Click(box, "OK"); });
        InfoBox(nullptr, QStringLiteral("Hotovo"));
        QVERIFY(seen.shown);
        QCOMPARE(seen.icon, QMessageBox::NoIcon);
        QCOMPARE(seen.buttons, QStringList{"OK"});
    }

    void questionBoxesAnswerTrueOnlyForOk_data()
    {
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("press");  // a button text, or "Esc"
        QTest::addColumn<bool>("result");
        for (bool warning : {false, true}) {
            const char* kind = warning ? "warning" : "question";
            // There are six rows, two box kinds times three answers, and only pressing OK gives
            // true.
            QTest::addRow("%s OK", kind) << warning << "OK" << true;
            QTest::addRow("%s Storno", kind) << warning << "Storno" << false;
            QTest::addRow("%s Escape", kind) << warning << "Esc" << false;
        }
    }

    void questionBoxesAnswerTrueOnlyForOk()
    {
        QFETCH(bool, warning);
        QFETCH(QString, press);
        QFETCH(bool, result);
        SeenBox seen;
        const auto watch = AnswerNextBox(seen, [press](QMessageBox* box) {
            // Escape closes the box as Storno does, so it must also give false.
            if (press == "Esc") QTest::keyClick(box, Qt::Key_Escape);
            else Click(box, press);
        });
        const QString text = QStringLiteral("Opravdu?");
        const bool answer = warning ? WarningQuestionBox(nullptr, text) : QuestionBox(nullptr, text);
        QVERIFY(seen.shown);
        QCOMPARE(answer, result);
        QCOMPARE(seen.caption, QStringLiteral("QRA"));
        QCOMPARE(seen.icon, warning ? QMessageBox::Warning : QMessageBox::Question);
        // The buttons are listed in the box's own order, OK first.
        QCOMPARE(seen.buttons, (QStringList{"OK", "Storno"}));
    }

    // A device's type or description inside a message is text, not markup.
    void deviceTextInAMessageIsShownAsText()
    {
        SeenBox seen;
        // If the angle brackets were taken as markup, the img tag would ask for a huge picture.
        // The sizeHint bound below catches that, and the text itself must come back exactly as
        // given.
        const auto watch = AnswerNextBox(seen, [](QMessageBox* box) { Click(box, "Storno"); });
        const QString text = QStringLiteral("Pozor, chystáte se do zařízení <img width=30000 height=30000> nahrát "
                                            "soubory určené pro <NBQ-TQV>!\r\n\r\nOpravdu to chcete provést?");
        QVERIFY(!WarningQuestionBox(nullptr, text));
        QVERIFY(seen.shown);
        QCOMPARE(seen.text, text);
        QVERIFY2(seen.size.width() < 2000 && seen.size.height() < 2000,
                 qPrintable(QStringLiteral("%1x%2").arg(seen.size.width()).arg(seen.size.height())));
    }

    void ownerDefaultsToTheActiveWindow()
    {
        QWidget active;
        active.show();
        // Activating the window is not immediate on every platform, so the test waits until the
        // window system reports it active.
        QApplication::setActiveWindow(&active);
        QVERIFY(QTest::qWaitForWindowActive(&active));
        QCOMPARE(DialogOwnerHandle(nullptr), &active);
        QWidget other;
        // A given owner is returned as it is, even a widget that was never shown.
        QCOMPARE(DialogOwnerHandle(&other), &other);
    }
};

QTEST_MAIN(MsgDlgTest)
#include "MsgDlgTest.moc"
