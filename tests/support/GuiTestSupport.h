// Helpers shared by the tests that drive widgets: answering message boxes
// and saving screenshots of what the user sees.
#pragma once

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <optional>

// Answers modal message boxes and remembers their texts in the order they
// appeared. Without a script every box is answered with OK. With a script of
// expected boxes (text and the button to press, "OK", "Storno", ...) each box
// must be the next one of the script: a box not in it, or in another order,
// is answered with Escape and named by Problems(), which a test asserts empty
// (as are the expected boxes that never came).
class TBoxAnswerer {
public:
    struct TExpected {
        QString text;
        QString button;
    };

    TBoxAnswerer() : TBoxAnswerer(std::nullopt) {}
    explicit TBoxAnswerer(QList<TExpected> script) : TBoxAnswerer(std::optional<QList<TExpected>>(std::move(script))) {}

    QStringList Texts;

    QString Problems() const
    {
        QStringList problems = FUnexpected;
        if (FScript)
            for (qsizetype i = FNext; i < FScript->size(); ++i) problems << "never shown: " + FScript->at(i).text;
        return problems.join('\n');
    }

private:
    explicit TBoxAnswerer(std::optional<QList<TExpected>> script) : FScript(std::move(script))
    {
        QObject::connect(&FPoll, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box == FLast) return;
            FLast = box;
            Texts << box->text();
            QString button = QStringLiteral("OK");
            if (FScript) {
                if (FNext < FScript->size() && FScript->at(FNext).text == box->text()) {
                    button = FScript->at(FNext++).button;
                } else {
                    FUnexpected << "unexpected: " + box->text();
                    return box->reject();
                }
            }
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button) return b->click();
            FUnexpected << "no button \"" + button + "\" in: " + box->text();
            box->reject();
        });
        FPoll.start(10);
    }

    std::optional<QList<TExpected>> FScript;
    qsizetype FNext = 0;
    QStringList FUnexpected;
    QTimer FPoll;
    QPointer<QMessageBox> FLast;
};

// What a screen reader calls a control: its own accessible name, else the
// label it is the buddy of (a list on Linux reports its current item as its
// name and names its label through the relation), else its text.
inline QString SpokenName(QWidget* w)
{
    if (!w->accessibleName().isEmpty()) return w->accessibleName();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    if (!iface) return {};
    const auto labels = iface->relations(QAccessible::Label);
    if (!labels.isEmpty()) return labels.first().first->text(QAccessible::Name);
    return iface->text(QAccessible::Name);
}

// Saves a picture of the widget as <name>.png in $QRA_SCREENSHOT_DIR (set by
// ctest); true when there is no such folder to save to or saving worked.
inline bool SaveScreenshot(QWidget* widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("QRA_SCREENSHOT_DIR");
    if (dir.isEmpty()) return true;
    QDir().mkpath(dir);
    return widget->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}
