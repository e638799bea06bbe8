#include "update/URLFile.h"

#include "app/CurlEasy.h"
#include "app/QraError.h"
#include "app/TextDecoding.h"

#include <QIODevice>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <curl/curl.h>

#include <functional>

namespace {

struct TTransfer {
    std::function<bool(const char*, size_t)> Sink;  // false: stop the transfer
    const std::atomic<bool>* Abort = nullptr;
    QByteArray StatusLine;  // of the last response (redirects send several)
    QString SinkError;
};

size_t WriteCallback(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<TTransfer*>(user);
    const size_t bytes = size * count;
    return transfer->Sink(data, bytes) ? bytes : 0;  // 0 makes curl fail with a write error
}

size_t HeaderCallback(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<TTransfer*>(user);
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size * count)).trimmed();
    if (line.startsWith("HTTP/")) transfer->StatusLine = line;
    return size * count;
}

int ProgressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* transfer = static_cast<TTransfer*>(user);
    return transfer->Abort && transfer->Abort->load() ? 1 : 0;
}

// One GET with its own handle; returns the declared content type.
QByteArray Fetch(const TURLFileOptions& options, const QString& url, TTransfer& transfer)
{
    InitCurlOnce();
    const TCurlEasy curl;
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray caFile = options.CAFile.toLocal8Bit();
    CURL* h = curl.Handle();
    curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.ConnectTimeoutMs));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(options.LowSpeedBytes));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.LowSpeedSeconds));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty()) curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // every encoding curl can decode
    curl_easy_setopt(h, CURLOPT_USERAGENT, "QRA/" QRA_VERSION);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteCallback);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HeaderCallback);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &ProgressCallback);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
        if (!transfer.SinkError.isEmpty()) throw QraError(transfer.SinkError.toStdString());
        curl.Fail(code);
    }
    if (status >= 400 || (status != 0 && status < 200)) {
        const QByteArray line = transfer.StatusLine.isEmpty() ? QByteArray("HTTP ") + QByteArray::number(status)
                                                              : transfer.StatusLine;
        throw QraError(line.toStdString());
    }
    const char* contentType = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
    return contentType ? QByteArray(contentType) : QByteArray();
}

// The charset parameter of a Content-Type value, lower case; empty without one.
QByteArray DeclaredCharset(const QByteArray& contentType)
{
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
    if (charset.isEmpty()) return DecodeTextFile(body);
    if (charset == "windows-1250" || charset == "cp1250") return DecodeWindows1250(body);
    QStringDecoder decoder(charset.constData(), QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        throw QraError(QStringLiteral("Neznámá znaková sada odpovědi: %1").arg(QString::fromLatin1(charset)).toStdString());
    QString text = decoder.decode(body);
    if (decoder.hasError())
        throw QraError(QStringLiteral("Odpověď není platný text v znakové sadě %1").arg(QString::fromLatin1(charset)).toStdString());
    return text;
}

QString DownloadText(const TURLFileOptions& options, const QString& url, const std::atomic<bool>* abort)
{
    QByteArray body;
    TTransfer transfer;
    transfer.Abort = abort;
    transfer.Sink = [&](const char* data, size_t bytes) {
        if (body.size() + static_cast<qint64>(bytes) > options.MaxTextBytes) {
            transfer.SinkError = QStringLiteral("Odpověď serveru je delší než %1 bajtů.").arg(options.MaxTextBytes);
            return false;
        }
        body.append(data, static_cast<qsizetype>(bytes));
        return true;
    };
    const QByteArray contentType = Fetch(options, url, transfer);
    return DecodeBody(body, contentType);
}

void DownloadInto(const TURLFileOptions& options, const QString& url, QIODevice& stream, const std::atomic<bool>* abort)
{
    TTransfer transfer;
    transfer.Abort = abort;
    transfer.Sink = [&](const char* data, size_t bytes) {
        qint64 done = 0;
        while (done < static_cast<qint64>(bytes)) {
            const qint64 written = stream.write(data + done, static_cast<qint64>(bytes) - done);
            if (written <= 0) {
                transfer.SinkError = QStringLiteral("Nelze zapsat stažená data: %1").arg(stream.errorString());
                return false;
            }
            done += written;
        }
        return true;
    };
    Fetch(options, url, transfer);
}

}  // namespace

TURLFile::TURLFile(TURLFileOptions options, QObject* parent) : QObject(parent), FOptions(std::move(options))
{
    InitCurlOnce();
    FThreads.setExpiryTimeout(0);  // a thread ends with its download
}

TURLFile::~TURLFile()
{
    for (TRunning& running : FRunning) {
        running.Abort->store(true);
        running.Watcher->disconnect(this);
        running.Watcher->waitForFinished();
    }
}

QString TURLFile::DownloadTextContent(const QString& AUrl) const
{
    return DownloadText(FOptions, AUrl, nullptr);
}

void TURLFile::DownloadStream(const QString& AUrl, QIODevice& AStream) const
{
    DownloadInto(FOptions, AUrl, AStream, nullptr);
}

void TURLFile::ThreadedDownloadTextContent(const QString& AURL)
{
    FURL = AURL;
    StartThread(
        [options = FOptions, url = FURL](const std::atomic<bool>& abort) {
            TResult result;
            try {
                result.Content = DownloadText(options, url, &abort);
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
        [options = FOptions, url = FURL, stream = AStream](const std::atomic<bool>& abort) {
            TResult result;
            try {
                if (!stream) throw QraError("no stream to download into");
                DownloadInto(options, url, *stream, &abort);
            } catch (const std::exception& e) {
                result.Error = QString::fromUtf8(e.what());
            }
            return result;
        },
        false);
}

void TURLFile::StartThread(std::function<TResult(const std::atomic<bool>&)> job, bool textForm)
{
    auto abort = std::make_shared<std::atomic<bool>>(false);
    auto* watcher = new QFutureWatcher<TResult>(this);
    FRunning.push_back({abort, watcher});
    // The completion runs on this object's (the main) thread, once.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, textForm] {
        const TResult result = watcher->result();
        std::erase_if(FRunning, [watcher](const TRunning& r) { return r.Watcher == watcher; });
        watcher->deleteLater();
        if (textForm) FContent = result.Content;
        FError = result.Error;
        Q_EMIT downloadFinished(this);
    });
    watcher->setFuture(QtConcurrent::run(&FThreads, [job = std::move(job), abort] { return job(*abort); }));
}
