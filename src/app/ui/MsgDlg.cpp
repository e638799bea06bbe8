/*
 * Builds each box on the stack and runs it modally with plain text and an OK button. The two
 * questions also get a Cancel button and return whether OK was pressed.
 */
#include "app/ui/MsgDlg.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

const QString kCaption = QStringLiteral("QRA");

// Returns true when the user pressed OK.
bool ShowBox(QWidget* owner, QMessageBox::Icon icon, const QString& text, bool withCancel)
{
    QMessageBox box(icon, kCaption, QString(), QMessageBox::NoButton, DialogOwnerHandle(owner));
    // Messages carry devices' and servers' texts (a type, a description, an
    // error): never markup, whatever they look like.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OK"));
    box.setDefaultButton(ok);
    if (withCancel) {
        QPushButton* cancel = box.addButton(QStringLiteral("Storno"), QMessageBox::RejectRole);
        cancel->setObjectName(QStringLiteral("Storno"));
        // Escape or closing the window picks Cancel, so the question returns false.
        box.setEscapeButton(cancel);
    } else {
        // With a single button, Escape and closing the window both count as OK.
        box.setEscapeButton(ok);
    }
    box.exec();
    return box.clickedButton() == ok;
}

}  // namespace

QWidget* DialogOwnerHandle(QWidget* owner)
{
    // With no owner and no active window, the box has no parent.
    return owner ? owner : QApplication::activeWindow();
}

void ErrorBox(QWidget* owner, const QString& text)
{
    // A blank or empty message shows no box at all.
    if (text.trimmed().isEmpty()) return;
    ShowBox(owner, QMessageBox::Critical, text, false);
}

void InfoBox(QWidget* owner, const QString& text)
{
    ShowBox(owner, QMessageBox::NoIcon, text, false);
}

bool QuestionBox(QWidget* owner, const QString& text)
{
    return ShowBox(owner, QMessageBox::Question, text, true);
}

bool WarningQuestionBox(QWidget* owner, const QString& text)
{
    return ShowBox(owner, QMessageBox::Warning, text, true);
}
