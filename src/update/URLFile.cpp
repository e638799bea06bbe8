/*
 * Implements TURLFile. Each download makes its own TCurlEasy, points its sink at a QByteArray or a
 * QIODevice, and runs one GET through Fetch. Fetch sets the protocols, redirects, TLS checks and
 * limits, turns an HTTP error status or a non-https end into QraError, and returns the declared
 * content type, from which text downloads pick their charset. The threaded forms wrap the same
 * work in a job for FRunner, turn any std::exception into TResult.Error, and report through a
 * QFutureWatcher on this object's thread. FRunning keeps each running job's abort flag and watcher
 * so the destructor can stop and await them.
 */
#include "update/URLFile.h"

#include "app/CurlEasy.h"
#include "app/QraError.h"
#include "app/TextDecoding.h"

#include <QIODevice>
#include <QStringDecoder>

#include <curl/curl.h>

#include <functional>

namespace {

// libcurl calls this once per header line and treats any return other than size * count as an
// error, so the full count is always returned. Only lines starting "HTTP/" are kept, so after
// redirects `statusLine` holds the final one, e.g. "HTTP/1.1 404 Not Found".
size_t HeaderCallback(char* data, size_t size, size_t count, void* user)
{
    auto* statusLine = static_cast<QByteArray*>(user);
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    if (line.startsWith("HTTP/")) *statusLine = line;  // of the last response (redirects send several)
    return size * count;
}

// Copies the connect, total, low-speed and size limits one for one into the form
// TCurlEasy::SetLimits takes.
TCurlLimits Limits(const TURLFileOptions& options)
{
    TCurlLimits limits;
    limits.ConnectTimeoutMs = options.ConnectTimeoutMs;
    limits.TotalTimeoutMs = options.TotalTimeoutMs;
    limits.LowSpeedBytes = options.LowSpeedBytes;
    limits.LowSpeedSeconds = options.LowSpeedSeconds;
    limits.MaxBytes = options.MaxBytes;
    return limits;
}

// One GET on `easy` (its sink set by the caller); returns the declared
// content type.
QByteArray Fetch(const TURLFileOptions& options, const QString& url, TCurlEasy& easy)
{
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray caFile = options.CAFile.toLocal8Bit();
    // Handed to libcurl by address as the header callback's data, so it must stay alive until
    // Perform returns; it does, because Perform runs in this function.
    QByteArray statusLine;
    CURL* h = easy.Handle();
    easy.SetLimits(Limits(options));
    // libcurl holds to both lists on every hop: with https only, a redirect
    // to http fails instead of being followed.
    const char* protocols = options.HttpsOnly ? "https" : "http,https";
    curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    // A chain longer than ten hops fails the transfer instead of being followed further.
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    // The peer certificate must verify, and the value 2 requires it to match the host name as
    // well.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // With no CA file given, libcurl keeps its default trust store.
    if (!caFile.isEmpty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can decode
    curl_easy_setopt(h, CURLOPT_USERAGENT, "QRA/" QRA_VERSION);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HeaderCallback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &statusLine);

    try {
        easy.Perform();
    } catch (const TCurlError& e) {
        // The URL itself is https: only a redirect can have led elsewhere.
        if (options.HttpsOnly && e.Code == CURLE_UNSUPPORTED_PROTOCOL && url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            throw QraError(QStringLiteral("Server přesměroval stahování na adresu mimo zabezpečené spojení https; "
                                          "nic nebylo staženo (%1).")
                               .arg(e.CurlText)
                               .toStdString());
        // Every other curl failure goes on to the caller unchanged.
        throw;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // Status 0 (no response code recorded) and 200–399 pass, so a final 3xx that was not followed
    // counts as success. For 404 the message quotes the captured status line, or falls back to
    // "HTTP 404" when none was seen.
    if (status >= 400 || (status != 0 && status < 200)) {
        const QByteArray line = statusLine.isEmpty() ? QByteArray("HTTP ") + QByteArray::number(status) : statusLine;
        throw QraError(QStringLiteral("Server odpověděl chybou (%1).").arg(QString::fromLatin1(line)).toStdString());
    }
    // Belt and braces: whatever libcurl followed, the bytes came over TLS.
    const char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    if (options.HttpsOnly && !(effective && QByteArray(effective).toLower().startsWith("https://")))
        throw QraError("Server přesměroval stahování na adresu mimo zabezpečené spojení https; nic nebylo staženo.");
    const char* contentType = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
    // No Content-Type header gives an empty result, which later means "no declared charset".
    return contentType ? QByteArray(contentType) : QByteArray();
}

// The charset parameter of a Content-Type value, lower case; empty without one.
QByteArray DeclaredCharset(const QByteArray& contentType)
{
    // Example: `text/html; Charset="UTF-8"` splits into "text/html" and `Charset="UTF-8"`; the
    // second matches in lower case, mid(8) gives `"UTF-8"`, the quotes are stripped and "utf-8" is
    // returned. The first charset parameter wins.
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset=")) {
            QByteArray value = p.mid(8).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) value = value.mid(1, value.size() - 2);
            return value.toLower();
        }
    }
    return {};
}

QString DecodeBody(const QByteArray& body, const QByteArray& contentType)
{
    const QByteArray charset = DeclaredCharset(contentType);
    // Without a declared charset the body's own bytes decide how it is read.
    if (charset.isEmpty()) return DecodeTextFile(body);
    // Both spellings of Windows-1250 go to the program's own decoder and never reach
    // QStringDecoder.
    if (charset == "windows-1250" || charset == "cp1250") return DecodeWindows1250(body);
    QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        throw QraError(QStringLiteral("Neznámá znaková sada odpovědi: %1").arg(QString::fromLatin1(charset)).toStdString());
    QString text = decoder.decode(body);
    // Invalid byte sequences for the declared charset make the download fail rather than return
    // text with replacement characters.
    if (decoder.hasError())
        throw QraError(QStringLiteral("Odpověď není platný text v znakové sadě %1").arg(QString::fromLatin1(charset)).toStdString());
    return text;
}

QString DownloadText(const TURLFileOptions& options, const QString& url, TCurlEasy& easy)
{
    QByteArray body;
    // The sink must be set before Fetch performs the request, and `body` stays in scope for all of
    // it.
    easy.CollectBody(body);
    const QByteArray contentType = Fetch(options, url, easy);
    return DecodeBody(body, contentType);
}

void DownloadInto(const TURLFileOptions& options, const QString& url, QIODevice& stream, TCurlEasy& easy)
{
    // Loops because QIODevice::write may accept fewer bytes than offered; a write of zero or less
    // records the stream's error in SinkError and reports failure by returning false.
    easy.SetSink([&](const char* data, size_t bytes) {
        qint64 done = 0;
        while (done < static_cast<qint64>(bytes)) {
            const qint64 written = stream.write(data + done, static_cast<qint64>(bytes) - done);
            if (written <= 0) {
                easy.SinkError = QStringLiteral("Nelze zapsat stažená data: %1").arg(stream.errorString());
                return false;
            }
            done += written;
        }
        return true;
    });
    // The content type is ignored: the bytes go to the stream as received.
    Fetch(options, url, easy);
}

}  // namespace

TURLFile::TURLFile(TURLFileOptions options, QObject* parent) : QObject(parent), FOptions(std::move(options))
{
    // libcurl's global setup must precede any handle this object creates.
    InitCurlOnce();
}

TURLFile::~TURLFile()
{
    // Each job is told to abort and disconnected from this object before the wait, so its
    // completion lambda, which uses `this`, can never run on a destroyed object.
    for (TRunning& running : FRunning) {
        running.Abort->store(true);
        running.Watcher->disconnect(this);
        running.Watcher->waitForFinished();
    }
}

QString TURLFile::DownloadTextContent(const QString& AUrl) const
{
    // A fresh handle per call keeps synchronous downloads independent of each other and of the
    // threaded ones.
    TCurlEasy easy;
    return DownloadText(FOptions, AUrl, easy);
}

void TURLFile::DownloadStream(const QString& AUrl, QIODevice& AStream) const
{
    TCurlEasy easy;
    DownloadInto(FOptions, AUrl, AStream, easy);
}

void TURLFile::ThreadedDownloadTextContent(const QString& AURL)
{
    FURL = AURL;
    StartThread(
        [options = FOptions, url = FURL](TCurlEasy& easy) {
            TResult result;
            try {
                result.Content = DownloadText(options, url, easy);
            } catch (const std::exception& e) {
                result.Error = QString::fromUtf8(e.what());
            }
            return result;
        },
        true);
}

void TURLFile::ThreadedDownloadStream(const QString& AUrl, QIODevice* AStream)
{
    FURL = AUrl;
    FStream = AStream;
    StartThread(
        [options = FOptions, url = FURL, stream = AStream](TCurlEasy& easy) {
            TResult result;
            try {
                // A null stream is checked on the worker so it becomes a reported error, keeping
                // the promise that this call never throws.
                if (!stream) throw QraError("no stream to download into");
                DownloadInto(options, url, *stream, easy);
            } catch (const std::exception& e) {
                result.Error = QString::fromUtf8(e.what());
            }
            return result;
        },
        false);
}

void TURLFile::StartThread(std::function<TResult(TCurlEasy&)> job, bool textForm)
{
    // A new progress object per start: Progress() follows the latest download, while an older job
    // still running keeps writing to the object it captured.
    FProgress = std::make_shared<TTransferProgress>();
    std::function<TResult(TCurlEasy&)> withProgress = [job = std::move(job), progress = FProgress](TCurlEasy& easy) {
        easy.SetProgress(progress);
        return job(easy);
    };
    const TCurlJob<TResult> started = FRunner.Start<TResult>(std::move(withProgress));
    auto* watcher = new QFutureWatcher<TResult>(this);
    // Registered before the watcher is connected, so Downloading() is true from the moment this
    // call returns.
    FRunning.push_back({started.Abort, watcher});
    // The completion runs on this object's (the main) thread, once.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, textForm] {
        const TResult result = watcher->result();
        // Removed before the signal is emitted, so handlers see Downloading() false for this job.
        std::erase_if(FRunning, [watcher](const TRunning& r) { return r.Watcher == watcher; });
        watcher->deleteLater();
        // Stream downloads leave Content() untouched; Error() is overwritten every time, emptied
        // on success.
        if (textForm) FContent = result.Content;
        FError = result.Error;
        Q_EMIT downloadFinished(this);
    });
    watcher->setFuture(started.Future);
}
