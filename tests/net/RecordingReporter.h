// The activity of core operations under test, recording what it reports:
// every status text, progress value, busy change and failure, as the main
// window would show them.
#pragma once

#include "app/Activity.h"

#include <QString>
#include <QStringList>

#include <vector>

class TRecordingReporter : public TActivity {
public:
    TRecordingReporter()
    {
        connect(this, &TActivity::statusChanged, this, [this](const QString& text) { statuses.append(text); });
        connect(this, &TActivity::backgroundStatusChanged, this,
                [this](const QString& text) { backgroundStatuses.append(text); });
        connect(this, &TActivity::progressChanged, this, [this](int percent) { progress.push_back(percent); });
        connect(this, &TActivity::busyChanged, this, [this](bool busy) { busyChanges.push_back(busy); });
        connect(this, &TActivity::failed, this, [this](const QString& message) { errors.append(message); });
    }

    QString LastStatus() const { return statuses.isEmpty() ? QString() : statuses.constLast(); }

    QStringList statuses;
    QStringList backgroundStatuses;
    std::vector<int> progress;
    std::vector<bool> busyChanges;
    QStringList errors;
};
