// Work that may take longer than the window may wait (reading, deciphering
// and checking a file up to its size limit) runs on a pool thread. The caller
// awaits the future in its coroutine, so the event loop keeps running, and
// result() hands over the value or rethrows the work's error.
//
// The work owns everything it touches (captured by value or by shared
// pointer): the awaiting operation may end before the work does.
#pragma once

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
