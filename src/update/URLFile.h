// Downloads one HTTP(S) resource with libcurl, as text or into a stream,
// either on the calling thread or on a worker thread that reports back on the
// main thread.
//
// Every request follows redirects (http and https only), checks certificates,
// gives up when connecting takes too long or when the server sends nothing for
// a while (a stalled server must not hold a thread for ever), and a text
// download refuses a body beyond a size limit. An HTTP error status is a
// failure whose message is the status line ("HTTP/1.1 404 Not Found").
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <vector>

class QIODevice;

struct TURLFileOptions {
    int ConnectTimeoutMs = 15000;
    // Below LowSpeedBytes a second for LowSpeedSeconds: the transfer ends
    // with a time-out error.
    int LowSpeedBytes = 1;
    int LowSpeedSeconds = 30;
    // The most bytes a text download takes (update descriptions are small).
    qint64 MaxTextBytes = 1024 * 1024;
    // A PEM file of the certificate authorities to trust; empty: the system's.
    QString CAFile;
};

class TURLFile : public QObject {
    Q_OBJECT
public:
    explicit TURLFile(TURLFileOptions options = {}, QObject* parent = nullptr);
    // A threaded download still running is aborted and its thread awaited;
    // its completion is not reported.
    ~TURLFile() override;

    // The body of a GET, decoded by the charset the response declares (without
    // one: UTF-8 when valid, else Windows-1250). Throws QraError.
    QString DownloadTextContent(const QString& AUrl) const;
    // The body of a GET written to AStream at its position. Throws QraError.
    void DownloadStream(const QString& AUrl, QIODevice& AStream) const;

    // The same on a worker thread. They never throw; exactly one
    // downloadFinished follows each call, on the main thread, after which
    // Error() is empty on success and Content() holds the text (text form).
    // AStream stays the caller's and must not be touched until then.
    void ThreadedDownloadTextContent(const QString& AURL);
    void ThreadedDownloadStream(const QString& AUrl, QIODevice* AStream);

    QString URL() const { return FURL; }
    QString Error() const { return FError; }
    QString Content() const { return FContent; }
    // A threaded download has started and not yet reported.
    bool Downloading() const { return !FRunning.empty(); }

Q_SIGNALS:
    void downloadFinished(TURLFile* sender);

private:
    struct TResult {
        QString Content;
        QString Error;
    };
    struct TRunning {
        std::shared_ptr<std::atomic<bool>> Abort;
        QFutureWatcher<TResult>* Watcher;
    };
    void StartThread(std::function<TResult(const std::atomic<bool>&)> job, bool textForm);

    TURLFileOptions FOptions;
    QString FURL;
    QString FError;
    QString FContent;
    QIODevice* FStream = nullptr;  // not owned
    std::vector<TRunning> FRunning;
    // The downloads' own threads, joined when this object ends: a thread that
    // outlives its transfer would keep the TLS library's per-thread state
    // (random generators, error queues) until the process exits.
    QThreadPool FThreads;
};
