// Downloads one HTTP(S) resource with libcurl, as text or into a stream,
// either on the calling thread or on a worker thread that reports back on the
// main thread.
//
// Every request follows redirects (http and https only, or https only when
// asked: then no hop may leave TLS), checks certificates, and ends with a
// message when connecting or the whole download takes too long, when the
// server sends too slowly, or when the body passes its size limit (a size the
// server announces beyond it is refused at once): a server that trickles or
// never ends must not hold a thread or fill a disk. An HTTP error status is a
// failure whose message names the status line ("Server odpověděl chybou
// (HTTP/1.1 404 Not Found).").
#pragma once

#include "app/CurlRunner.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class QIODevice;

struct TURLFileOptions {
    int ConnectTimeoutMs = 15000;
    int TotalTimeoutMs = 60000;  // the whole download; 0: none
    // Below LowSpeedBytes a second, on average over LowSpeedSeconds: the
    // transfer ends.
    int LowSpeedBytes = 100;
    int LowSpeedSeconds = 30;
    // The most bytes a download takes; 0: any.
    qint64 MaxBytes = 1024 * 1024;
    // Every hop, redirects included, over https.
    bool HttpsOnly = false;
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
    // The bytes of the last threaded download so far and its announced size.
    const TTransferProgress& Progress() const { return *FProgress; }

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
    void StartThread(std::function<TResult(TCurlEasy&)> job, bool textForm);

    TURLFileOptions FOptions;
    QString FURL;
    QString FError;
    QString FContent;
    QIODevice* FStream = nullptr;  // not owned
    std::vector<TRunning> FRunning;
    std::shared_ptr<TTransferProgress> FProgress = std::make_shared<TTransferProgress>();
    TCurlRunner FRunner;  // last: its threads end before the rest goes
};
