// The program's four message boxes: caption "QRA", Czech button texts.
#pragma once

#include <QString>

class QWidget;

// The window that owns a box when the caller names none: the active window.
QWidget* DialogOwnerHandle(QWidget* owner);

void ErrorBox(QWidget* owner, const QString& text);
void InfoBox(QWidget* owner, const QString& text);
bool QuestionBox(QWidget* owner, const QString& text);
bool WarningQuestionBox(QWidget* owner, const QString& text);
