#include "app/Activity.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QFutureWatcher>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <limits>

TActivity::TActivity(QObject* parent) : QObject(parent) {}

bool TActivity::Run(TOperation operation)
{
    if (FRunning || FStopping) return false;
    FRunning = true;
    Q_EMIT runningChanged(true);
    Execute(std::move(operation), true);  // runs until its first wait; its frame lives on
    return true;
}

void TActivity::Launch(TOperation operation)
{
    if (FStopping) return;
    Execute(std::move(operation), false);
}

QCoro::Task<> TActivity::Execute(TOperation operation, bool exclusive)
{
    ++FLive;
    try {
        co_await operation();
    } catch (const TOperationStopped&) {
        // Stopped on closing: unwound, nothing to report.
    } catch (const std::exception& e) {
        Q_EMIT failed(QString::fromUtf8(e.what()));
    }
    --FLive;
    if (exclusive) {
        FRunning = false;
        Q_EMIT runningChanged(false);
    }
    if (FLive == 0) Q_EMIT idle();
}

void TActivity::Stop()
{
    FStopping = true;
    for (QTimer* wake : FWakes) wake->start(0);
    if (FLive == 0) Q_EMIT idle();
}

void TActivity::ThrowIfStopping() const
{
    if (FStopping) throw TOperationStopped();
}

QCoro::Task<> TActivity::AwaitWake(QTimer& wake)
{
    FWakes.push_back(&wake);
    if (FStopping) wake.start(0);
    co_await qCoro(&wake).waitForTimeout();
    std::erase(FWakes, &wake);
}

namespace {

// The timer that ends a wait: at its time-out, or at once when woken.
void StartWake(QTimer& wake, int ms)
{
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5 % early
    wake.start(std::max(ms, 0));
}

}  // namespace

QCoro::Task<> TActivity::Sleep(int ms)
{
    ThrowIfStopping();
    QTimer wake;
    StartWake(wake, ms);
    co_await AwaitWake(wake);
    ThrowIfStopping();
}

QCoro::Task<bool> TActivity::WaitReadable(int fd, int timeoutMs)
{
    ThrowIfStopping();
    QTimer wake;
    StartWake(wake, timeoutMs);
    bool readable = false;
    // A read notifier also fires for a pending socket error (an ICMP error
    // queued by IP_RECVERR).
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    connect(&notifier, &QSocketNotifier::activated, &wake, [&] {
        readable = true;
        notifier.setEnabled(false);
        wake.start(0);
    });
    co_await AwaitWake(wake);
    ThrowIfStopping();
    co_return readable;
}

QCoro::Task<> TActivity::AwaitFuture(QFuture<void> future, std::function<void()> abort)
{
    QTimer wake;
    StartWake(wake, std::numeric_limits<int>::max());  // only the end or a stop wakes it
    QFutureWatcher<void> watcher;
    connect(&watcher, &QFutureWatcherBase::finished, &wake, [&wake] { wake.start(0); });
    watcher.setFuture(future);
    if (FStopping) wake.start(0);
    if (!future.isFinished()) co_await AwaitWake(wake);
    if (!future.isFinished()) {
        abort();
        try {
            co_await future;
        } catch (...) {
            // The work's end on being aborted: the stop is what is reported.
        }
    }
    ThrowIfStopping();
}

void TActivity::SetBusy(bool busy)
{
    if (FBusy == busy) return;
    FBusy = busy;
    Q_EMIT busyChanged(busy);
}

void TActivity::ShowStatus(const QString& text) { Q_EMIT statusChanged(text); }

void TActivity::ShowBackgroundStatus(const QString& text) { Q_EMIT backgroundStatusChanged(text); }

void TActivity::ShowProgress(int percent) { Q_EMIT progressChanged(percent); }

void TActivity::ReportFailure(const QString& message) { Q_EMIT failed(message); }
