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

// Answers every modal message box with OK for as long as it lives and
// remembers the texts in the order they appeared.
class TBoxAnswerer {
public:
    TBoxAnswerer()
    {
        QObject::connect(&FPoll, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box == FLast) return;
            FLast = box;
            Texts << box->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("OK")) return b->click();
            box->reject();
        });
        FPoll.start(10);
    }
    QStringList Texts;

private:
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
