// The questions and messages that operations put to the user. The main window
// answers them with its message boxes; tests answer them directly.
#pragma once

#include <QString>

class IUserDialogs {
public:
    virtual ~IUserDialogs() = default;
    virtual void ErrorBox(const QString& text) = 0;
    virtual void InfoBox(const QString& text) = 0;
    virtual bool WarningQuestionBox(const QString& text) = 0;  // true for OK
    // An ordinary question (OK/Cancel), true for OK.
    virtual bool QuestionBox(const QString& text) { return WarningQuestionBox(text); }
    // A one-line input; Cancel gives back the initial text.
    virtual QString InputQuery(const QString& caption, const QString& prompt, const QString& initial) = 0;
};
