// Work that may take longer than the window may wait (reading, deciphering
// and checking a file up to its size limit) runs on a pool thread. The caller
// awaits it through the activity (AwaitResult), so the event loop keeps
// running and a stop ends the wait as every other wait ends.
//
// The work owns everything it touches (captured by value or by shared
// pointer): the awaiting operation may end before the work does.
#pragma once

#include "app/Activity.h"

#include <QCoroTask>

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>

template <typename Work>
QFuture<std::invoke_result_t<Work&>> OnWorker(Work work)
{
    using T = std::invoke_result_t<Work&>;
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

// The work's result, or its error rethrown; TOperationStopped when the
// activity stops meanwhile (the work is bounded and needs no abort).
template <typename T>
QCoro::Task<T> AwaitResult(TActivity& activity, QFuture<T> future)
{
    co_await activity.AwaitFuture(QFuture<void>(future), [] {});
    co_return future.result();
}
