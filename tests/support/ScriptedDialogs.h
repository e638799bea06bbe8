// The message boxes and questions of a test: every text is recorded, and
// questions are answered as the test says.
#pragma once

#include "app/UserDialogs.h"

#include <QString>
#include <QStringList>

#include <functional>

// Records every message and answers questions as told.
class TScriptedDialogs : public IUserDialogs {
public:
    void ErrorBox(const QString& text) override { errors << text; }
    void InfoBox(const QString& text) override { infos << text; }
    bool WarningQuestionBox(const QString& text) override
    {
        questions << text;
        if (whileOpen) whileOpen();
        return answerOK;
    }
    QString InputQuery(const QString&, const QString&, const QString& initial) override
    {
        if (whileOpen) whileOpen();
        return input.isNull() ? initial : input;  // a null input is Cancel
    }

    bool answerOK = true;
    QString input;
    std::function<void()> whileOpen;  // what the event loop may do while a dialog shows
    QStringList errors, infos, questions;
};
