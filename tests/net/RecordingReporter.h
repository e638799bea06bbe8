// A status reporter for tests of core operations: keeps every status text,
// progress value and busy change, as the main window would show them.
#pragma once

#include "app/StatusReporter.h"

#include <QString>
#include <QStringList>

#include <vector>

class TRecordingReporter : public IStatusReporter {
public:
    void ShowStatus(const QString& text) override { statuses.append(text); }
    void ShowBackgroundStatus(const QString& text) override { backgroundStatuses.append(text); }
    void ShowProgress(int percent) override { progress.push_back(percent); }
    void SetBusy(bool value) override
    {
        busy = value;
        busyChanges.push_back(value);
    }
    bool IsBusy() const override { return busy; }
    void UpdateControls() override { ++controlUpdates; }
    void HandleException(const std::exception& error) override { errors.append(QString::fromUtf8(error.what())); }

    QString LastStatus() const { return statuses.isEmpty() ? QString() : statuses.constLast(); }

    QStringList statuses;
    QStringList backgroundStatuses;
    std::vector<int> progress;
    std::vector<bool> busyChanges;
    QStringList errors;
    bool busy = false;
    int controlUpdates = 0;
};
