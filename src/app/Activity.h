// The program's one activity: which operation runs, the busy state, the
// progress and the status text, and the one way operations wait.
//
// Long operations are coroutines (QCoro::Task). They wait only through
// Sleep and WaitReadable, which keep the event loop running (the window
// repaints, replies are handled) and end at once with TOperationStopped when
// the program stops the activity on closing; so an operation reads top to
// bottom like its algorithm and nothing re-enters it through a nested loop.
//
// Run starts an operation only when none runs (a second one is refused);
// Launch starts a task beside it (a ping, which guards itself). A failure of
// either never crosses the event loop: its message goes out by `failed`,
// which the window shows as every error is shown.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <vector>

class QTimer;

// Thrown out of a wait when the activity stops; operations let it unwind.
class TOperationStopped : public std::exception {
public:
    const char* what() const noexcept override { return "operation stopped"; }
};

class TActivity : public QObject {
    Q_OBJECT
public:
    using TOperation = std::function<QCoro::Task<>()>;

    explicit TActivity(QObject* parent = nullptr);

    // An operation started by Run is running.
    bool Running() const { return FRunning; }
    // Tasks of either kind still running.
    int LiveTasks() const { return FLive; }
    bool Run(TOperation operation);
    void Launch(TOperation operation);

    // Ends every wait at once and refuses new operations; `idle` follows
    // when the last task has unwound.
    void Stop();
    bool Stopping() const { return FStopping; }

    // The waits. All throw TOperationStopped once the activity stops.
    QCoro::Task<> Sleep(int ms);
    // True when the descriptor became readable (or has an error pending)
    // within the time-out.
    QCoro::Task<bool> WaitReadable(int fd, int timeoutMs);
    // Waits for work running on another thread. When the activity stops
    // meanwhile, `abort` tells the work to end, the wait goes on until it
    // has (it must not outlive what it uses), and TOperationStopped follows.
    QCoro::Task<> AwaitFuture(QFuture<void> future, std::function<void()> abort);

    // The busy state: searches and address changes set it while they wait;
    // the list, the adapter choice and the pages are locked meanwhile, the
    // busy indicator shows and the polling pauses.
    bool Busy() const { return FBusy; }
    void SetBusy(bool busy);

    void ShowStatus(const QString& text);
    // A failure of work nobody asked for just now (the polling, the reply
    // handler's requests): it must not hide what a user operation reported.
    void ShowBackgroundStatus(const QString& text);
    void ShowProgress(int percent);  // 0..100
    // Reports an error as a failed operation does.
    void ReportFailure(const QString& message);

Q_SIGNALS:
    void runningChanged(bool running);
    void busyChanged(bool busy);
    void progressChanged(int percent);
    void statusChanged(const QString& text);
    void backgroundStatusChanged(const QString& text);
    void failed(const QString& message);
    void idle();  // no task runs any more

private:
    void ThrowIfStopping() const;
    QCoro::Task<> Execute(TOperation operation, bool exclusive);
    QCoro::Task<> AwaitWake(QTimer& wake);

    bool FRunning = false;
    bool FBusy = false;
    bool FStopping = false;
    int FLive = 0;
    std::vector<QTimer*> FWakes;  // the timers of the waits now running
};

// Sets the busy state for a scope and clears it, with the progress, however
// the scope ends (also when a wait throws on stopping).
class TBusyScope {
public:
    explicit TBusyScope(TActivity& activity) : FActivity(activity) { FActivity.SetBusy(true); }
    ~TBusyScope()
    {
        FActivity.SetBusy(false);
        FActivity.ShowProgress(0);
    }
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

private:
    TActivity& FActivity;
};
