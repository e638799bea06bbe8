// Runs libcurl transfers: each on a thread of the runner's own pool (the
// thread ends with its transfer: the TLS library's per-thread state goes with
// it), with an abort flag that TCurlEasy's progress callback reads. Awaited
// through the activity, a transfer ends within about a second when the
// activity stops; a runner that ends aborts what still runs and waits for it.
//
// The device transfers (an HTTP GET, a TFTP write) are here as well: the
// device update, the ZQ service page and the INFO request use them.
#pragma once

#include "app/Activity.h"
#include "app/CurlEasy.h"

#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A transfer started on a worker: its result and the flag that aborts it.
template <typename T>
struct TCurlJob {
    QFuture<T> Future;
    std::shared_ptr<std::atomic<bool>> Abort;
};

struct TTftpOptions {
    quint16 Port = 69;
    int BlockSize = 1500;
    // Silence from the device for TimeoutMs, repeated Retries times, ends the
    // transfer; a transfer whose blocks are acknowledged goes on however long
    // it takes.
    int TimeoutMs = 4000;
    int Retries = 4;
};

class TCurlRunner {
public:
    TCurlRunner();
    // Aborts the transfers still running and waits for their threads.
    ~TCurlRunner();
    TCurlRunner(const TCurlRunner&) = delete;
    TCurlRunner& operator=(const TCurlRunner&) = delete;

    // Runs `job` with a fresh handle on a worker; the handle's abort flag is
    // the job's. What the job uses must be its own (copies): the caller may
    // be gone before it ends.
    template <typename T>
    TCurlJob<T> Start(std::function<T(TCurlEasy&)> job)
    {
        InitCurlOnce();
        auto abort = std::make_shared<std::atomic<bool>>(false);
        auto promise = std::make_shared<QPromise<T>>();
        QFuture<T> future = promise->future();
        promise->start();
        Remember(abort);
        FPool.start([promise, abort, job = std::move(job)]() mutable {
            try {
                TCurlEasy easy(abort.get());
                if constexpr (std::is_void_v<T>) {
                    job(easy);
                } else {
                    promise->addResult(job(easy));
                }
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        });
        return {future, abort};
    }

    // Start, awaited through `activity`: its Stop aborts the transfer.
    template <typename T>
    QCoro::Task<T> Run(TActivity& activity, std::function<T(TCurlEasy&)> job)
    {
        if (activity.Stopping()) throw TOperationStopped();
        TCurlJob<T> running = Start<T>(std::move(job));
        std::shared_ptr<std::atomic<bool>> abort = running.Abort;
        const QFuture<void> done(running.Future);
        std::function<void()> stop = [abort] { abort->store(true); };
        co_await activity.AwaitFuture(done, stop);
        if constexpr (std::is_void_v<T>) {
            running.Future.waitForFinished();  // rethrows the worker's error
        } else {
            co_return running.Future.result();
        }
    }

    // A GET of `url` (http only) with `limits`: the body of a 2xx answer,
    // else QraError.
    QCoro::Task<QByteArray> HttpGet(TActivity& activity, QString url, TCurlLimits limits);
    // Writes `bytes` as `remoteName` to `host` (octet mode, options blksize
    // and tsize). A failure throws QraError naming `what` (the image).
    QCoro::Task<> TftpWrite(TActivity& activity, QString host, QString remoteName, QByteArray bytes, TTftpOptions options,
                            std::shared_ptr<TTransferProgress> progress, QString what);

private:
    void Remember(const std::shared_ptr<std::atomic<bool>>& abort);

    std::mutex FLock;
    std::vector<std::weak_ptr<std::atomic<bool>>> FAborts;
    QThreadPool FPool;
};

// The device answers the program reads (manifest, INFO) are small; a device
// that sends more is not answering the question.
constexpr qint64 kDeviceAnswerMaxBytes = 64 * 1024;
