// How core operations report to the user: the status bar, the progress
// panel, the busy state and the error handler of the main window.
#pragma once

#include <QString>

#include <exception>

class IStatusReporter {
public:
    virtual ~IStatusReporter() = default;
    virtual void ShowStatus(const QString& text) = 0;
    // A failure of work nobody asked for just now (the polling, the reply
    // handler's requests): it must not hide what a user operation reported.
    virtual void ShowBackgroundStatus(const QString& text) = 0;
    virtual void ShowProgress(int percent) = 0;  // 0..100
    virtual void SetBusy(bool busy) = 0;
    virtual bool IsBusy() const = 0;
    // Re-evaluates which controls are enabled and visible.
    virtual void UpdateControls() = 0;
    virtual void HandleException(const std::exception& error) = 0;
};

// Sets the busy state for a scope and clears it, with the progress, however
// the scope ends.
class TBusyScope {
public:
    explicit TBusyScope(IStatusReporter& reporter) : FReporter(reporter) { FReporter.SetBusy(true); }
    ~TBusyScope()
    {
        FReporter.SetBusy(false);
        FReporter.ShowProgress(0);
    }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    IStatusReporter& FReporter;
};
