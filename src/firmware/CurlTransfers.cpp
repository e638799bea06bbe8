/*
 * Runs libcurl transfers off the calling thread and hands them back as coroutine tasks. TftpWrite
 * and HttpGet copy their arguments into a lambda that OnWorker starts on the global thread pool.
 * The lambda builds its own easy handle, points the static callbacks at an object on its own stack
 * (a TUpload or a QByteArray) and performs the request. The coroutine awaits the QFuture, then
 * calls result(), which rethrows any exception the worker stored. Upload progress travels from the
 * libcurl callback into the shared TTransferProgress.
 */
#include "firmware/CurlTransfers.h"

#include "app/CurlEasy.h"
#include "app/QraError.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <cstring>

namespace {

// Read state of one upload: Offset counts the bytes already handed to libcurl, and Progress is the
// caller's shared counter.
struct TUpload {
    QByteArray Bytes;
    qsizetype Offset = 0;
    std::shared_ptr<TTransferProgress> Progress;
};

// libcurl's read callback copies at most size*count bytes starting at Offset and advances Offset.
// At the end it returns 0, which ends the upload. For 3000 bytes and a 1500-byte buffer it returns
// 1500, then 1500, then 0.
size_t ReadChunk(char* buffer, size_t size, size_t count, void* user)
{
    auto* upload = static_cast<TUpload*>(user);
    const qsizetype n = qMin<qsizetype>(qsizetype(size * count), upload->Bytes.size() - upload->Offset);
    std::memcpy(buffer, upload->Bytes.constData() + upload->Offset, size_t(n));
    upload->Offset += n;
    return size_t(n);
}

// Only the upload count is kept, and returning 0 lets the transfer go on.
int UploadProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow)
{
    static_cast<TUpload*>(user)->Progress->Done = qint64(ulnow);
    return 0;
}

// Reports the whole count as taken, because a smaller return would make libcurl abort the
// transfer.
size_t AppendBody(char* data, size_t size, size_t count, void* user)
{
    static_cast<QByteArray*>(user)->append(data, qsizetype(size * count));
    return size * count;
}

// Runs `work` on a pool thread and hands its result (or error) back.
template <typename T, typename Work>
QFuture<T> OnWorker(Work work)
{
    // The promise is shared with the pool lambda so it outlives this function.
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        try {
            promise->addResult(work());
        } catch (...) {
            // Both paths reach finish(), so the awaiting coroutine always resumes; an error
            // surfaces at result().
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

}  // namespace

QCoro::Task<> TftpWrite(QString host, QString remoteName, QByteArray bytes, TTftpOptions options,
                        std::shared_ptr<TTransferProgress> progress)
{
    InitCurlOnce();
    // Reset before the worker starts, so a progress timer sees 0 of Total.
    progress->Done = 0;
    progress->Total = bytes.size();
    const QByteArray url = QStringLiteral("tftp://%1:%2/%3").arg(host).arg(options.Port).arg(remoteName).toUtf8();
    // Captures by value so the worker owns its copies of the URL and the data.
    QFuture<bool> done = OnWorker<bool>([url, bytes, options, progress]() {
        TCurlEasy easy;
        TUpload upload{bytes, 0, progress};
        curl_easy_setopt(easy.Handle(), CURLOPT_URL, url.constData());
        curl_easy_setopt(easy.Handle(), CURLOPT_PROTOCOLS_STR, "tftp");
        curl_easy_setopt(easy.Handle(), CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy.Handle(), CURLOPT_READFUNCTION, ReadChunk);
        curl_easy_setopt(easy.Handle(), CURLOPT_READDATA, &upload);
        // The size goes out as the "tsize" option, the block size as "blksize".
        curl_easy_setopt(easy.Handle(), CURLOPT_INFILESIZE_LARGE, curl_off_t(bytes.size()));
        curl_easy_setopt(easy.Handle(), CURLOPT_TFTP_BLKSIZE, long(options.BlockSize));
        // libcurl's TFTP time-out covers the whole transfer and sets the
        // retry interval from it: allow a silent server a few retries of
        // the per-packet time-out, and a large image time to travel.
        const long totalMs = long(options.TimeoutMs) * 5 + long(bytes.size() / 65536) * 1000;
        curl_easy_setopt(easy.Handle(), CURLOPT_TIMEOUT_MS, totalMs);
        curl_easy_setopt(easy.Handle(), CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy.Handle(), CURLOPT_XFERINFOFUNCTION, UploadProgress);
        curl_easy_setopt(easy.Handle(), CURLOPT_XFERINFODATA, &upload);
        const CURLcode code = curl_easy_perform(easy.Handle());
        if (code != CURLE_OK) easy.Fail(code);
        // Set to the full size once the transfer succeeds, whatever the callback last reported.
        progress->Done = qint64(bytes.size());
        return true;
    });
    co_await done;
    done.result();  // rethrows the worker's error
}

QCoro::Task<QByteArray> HttpGet(QString url, int timeoutMs)
{
    InitCurlOnce();
    const QByteArray target = url.toUtf8();
    QFuture<QByteArray> reply = OnWorker<QByteArray>([target, timeoutMs]() {
        TCurlEasy easy;
        QByteArray body;
        curl_easy_setopt(easy.Handle(), CURLOPT_URL, target.constData());
        curl_easy_setopt(easy.Handle(), CURLOPT_WRITEFUNCTION, AppendBody);
        curl_easy_setopt(easy.Handle(), CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(easy.Handle(), CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
        curl_easy_setopt(easy.Handle(), CURLOPT_TIMEOUT_MS, long(timeoutMs));
        curl_easy_setopt(easy.Handle(), CURLOPT_PROTOCOLS_STR, "http");
        const CURLcode code = curl_easy_perform(easy.Handle());
        if (code != CURLE_OK) easy.Fail(code);
        // status stays 0 if getinfo fails, and 0 falls into the error branch below.
        long status = 0;
        curl_easy_getinfo(easy.Handle(), CURLINFO_RESPONSE_CODE, &status);
        // Any status outside 200..299 is an error, 3xx included. A 404, for example, throws "HTTP
        // 404".
        if (status < 200 || status >= 300) throw QraError(QStringLiteral("HTTP %1").arg(status).toStdString());
        return body;
    });
    co_await reply;
    co_return reply.result();
}
