/*
 * Runs transfers on a pool of worker threads, each job with its own handle and abort flag. Start
 * creates the flag and a promise, records the flag as a weak pointer, and runs the job on the
 * pool, where its result or exception goes into the promise. Run awaits that future through the
 * activity, whose stop sets the flag. HttpGet and TftpWrite build jobs that capture only copies,
 * so the caller's frame may end before the worker does.
 */
#include "app/CurlRunner.h"

#include <cstring>

TCurlRunner::TCurlRunner()
{
    FPool.setExpiryTimeout(0);  // a thread ends with its transfer
    // At most eight transfers run at once; further jobs wait in the pool's queue.
    FPool.setMaxThreadCount(8);
}

TCurlRunner::~TCurlRunner()
{
    {
        // The flags are set under the lock, so Remember cannot change the list meanwhile;
        // waitForDone then waits for the aborted workers to end.
        const std::lock_guard lock(FLock);
        for (const auto& weak : FAborts)
            if (const auto abort = weak.lock()) abort->store(true);
    }
    FPool.waitForDone();
}

void TCurlRunner::Remember(const std::shared_ptr<std::atomic<bool>>& abort)
{
    const std::lock_guard lock(FLock);
    // Flags of finished jobs have expired, so pruning on each start keeps the list no longer than
    // the running jobs.
    std::erase_if(FAborts, [](const std::weak_ptr<std::atomic<bool>>& weak) { return weak.expired(); });
    FAborts.push_back(abort);
}

QCoro::Task<QByteArray> TCurlRunner::HttpGet(TActivity& activity, QString url, TCurlLimits limits)
{
    const QByteArray target = url.toUtf8();
    // The job holds its own copies of the URL bytes and the limits, so the worker never reads the
    // caller's frame.
    std::function<QByteArray(TCurlEasy&)> job = [target, limits](TCurlEasy& easy) {
        QByteArray body;
        easy.SetLimits(limits);
        easy.CollectBody(body);
        curl_easy_setopt(easy.Handle(), CURLOPT_URL, target.constData());
        // Only http is allowed, so a redirect to another protocol ends in libcurl's
        // unsupported-protocol error.
        curl_easy_setopt(easy.Handle(), CURLOPT_PROTOCOLS_STR, "http");
        easy.Perform();
        long status = 0;
        curl_easy_getinfo(easy.Handle(), CURLINFO_RESPONSE_CODE, &status);
        // A status outside 200..299 is an error; a transfer without a response code leaves status
        // at 0, which fails this check too.
        if (status < 200 || status >= 300)
            throw QraError(QStringLiteral("Server odpověděl chybou HTTP %1.").arg(status).toStdString());
        return body;
    };
    QByteArray body = co_await Run<QByteArray>(activity, job);
    co_return body;
}

namespace {

struct TUpload {
    QByteArray Bytes;
    qsizetype Offset = 0;
};

size_t ReadChunk(char* buffer, size_t size, size_t count, void* user)
{
    auto* upload = static_cast<TUpload*>(user);
    // Copies the smaller of the buffer's room and the bytes left; example: 3000 bytes and a
    // 1500-byte buffer give 1500, 1500, then 0, which ends the upload.
    const qsizetype n = qMin<qsizetype>(qsizetype(size * count), upload->Bytes.size() - upload->Offset);
    std::memcpy(buffer, upload->Bytes.constData() + upload->Offset, size_t(n));
    upload->Offset += n;
    return size_t(n);
}

}  // namespace

QCoro::Task<> TCurlRunner::TftpWrite(TActivity& activity, QString host, QString remoteName, QByteArray bytes,
                                     TTftpOptions options, std::shared_ptr<TTransferProgress> progress, QString what)
{
    // Reset before the job starts, so the main thread's progress timer shows 0 of the full size
    // from the outset.
    progress->Done = 0;
    progress->Total = bytes.size();
    const QByteArray url = QStringLiteral("tftp://%1:%2/%3").arg(host).arg(options.Port).arg(remoteName).toUtf8();
    // libcurl's TFTP time-out is one for the whole transfer (and its resend
    // interval is derived from it), so it would cut off a slow transfer that
    // still moves. The rule is the watchdog's instead: nothing sent for the
    // per-packet time-out times the tries ends the transfer; libcurl's own
    // limit covers only the wait for the first answer, just after.
    const int stallMs = options.TimeoutMs * (options.Retries + 1);
    std::function<void(TCurlEasy&)> job = [url, bytes, options, progress, stallMs](TCurlEasy& easy) {
        TUpload upload{bytes, 0};
        TCurlLimits limits;
        limits.ConnectTimeoutMs = stallMs + 2000;
        limits.StallMs = stallMs;
        easy.SetLimits(limits);
        easy.SetProgress(progress);
        curl_easy_setopt(easy.Handle(), CURLOPT_URL, url.constData());
        curl_easy_setopt(easy.Handle(), CURLOPT_PROTOCOLS_STR, "tftp");
        curl_easy_setopt(easy.Handle(), CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy.Handle(), CURLOPT_READFUNCTION, ReadChunk);
        curl_easy_setopt(easy.Handle(), CURLOPT_READDATA, &upload);
        // The size goes out as the "tsize" option, the block size as "blksize".
        curl_easy_setopt(easy.Handle(), CURLOPT_INFILESIZE_LARGE, curl_off_t(bytes.size()));
        curl_easy_setopt(easy.Handle(), CURLOPT_TFTP_BLKSIZE, long(options.BlockSize));
        easy.Perform();
        // Success sets Done to the full size, whatever the last progress callback reported.
        progress->Done = qint64(bytes.size());
    };
    QString failure;
    // Only TCurlError is rewritten here; TOperationStopped and other errors leave the coroutine
    // unchanged.
    try {
        co_await Run<void>(activity, job);
    } catch (const TCurlError& e) {
        // qMax keeps a block size of 0 from dividing by zero.
        const qint64 blockSize = qMax(1, options.BlockSize);
        // TFTP ends with a block shorter than the block size, so an exact multiple needs one more,
        // empty block: 3000 bytes at 1500 count 3 blocks.
        const qint64 blocks = bytes.size() / blockSize + 1;
        // The block reached rounds the bytes sent up, capped at the total: 2000 bytes at 1500 give
        // block 2.
        const qint64 reached = qMin(blocks, (progress->Done + blockSize - 1) / blockSize);
        if (e.End == TCurlEnd::Stalled || e.End == TCurlEnd::TimedOut) {
            failure = QStringLiteral("Zařízení %1 přestalo odpovídat: přenos souboru %2 se zastavil u bloku %3 z %4 "
                                     "(%5 s bez odpovědi).")
                          .arg(host, what)
                          .arg(reached)
                          .arg(blocks)
                          .arg(QString::number(stallMs / 1000.0).replace(QLatin1Char('.'), QLatin1Char(',')));
            if (!e.CurlText.isEmpty()) failure.chop(1), failure += QStringLiteral(" – %1).").arg(e.CurlText);
        } else {
            failure = QStringLiteral("Přenos souboru %1 do zařízení %2 se nezdařil: %3")
                          .arg(what, host, QString::fromUtf8(e.what()));
        }
    }
    // The message is thrown after the handler, so the QraError leaves with text naming the device,
    // the image and the block.
    if (!failure.isEmpty()) throw QraError(failure.toStdString());
}
