// One libcurl transfer handle for every user of libcurl in the program (the
// device transfers of an update, the INFO request, the downloads of the
// program's own update): the library set up once, no signals (transfers run
// on worker threads), the limits every transfer needs (time, size, speed,
// stall), an abort flag read by the progress callback, and failures as one
// error text: a Czech sentence first, libcurl's own words in brackets.
#pragma once

#include "app/QraError.h"

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// Sets libcurl up; call it on the main thread before the first transfer
// starts on a worker (the set-up is not thread-safe).
void InitCurlOnce();

// Bytes moved so far and the total (0: not known), written by the worker,
// read by a progress timer on the main thread.
struct TTransferProgress {
    std::atomic<qint64> Done{0};
    std::atomic<qint64> Total{0};
};

// What a transfer may take. 0 switches a rule off.
struct TCurlLimits {
    int ConnectTimeoutMs = 10000;
    int TotalTimeoutMs = 0;  // the whole transfer
    // Fewer than LowSpeedBytes a second, on average over LowSpeedSeconds:
    // the transfer ends (a server that trickles).
    int LowSpeedBytes = 0;
    int LowSpeedSeconds = 0;
    // Not one byte sent or received for this long: the transfer ends (a
    // peer that stopped answering; a slow one that still moves never does).
    int StallMs = 0;
    // The most bytes the body may have; a larger size the server announces
    // is refused before the body comes.
    qint64 MaxBytes = 0;
};

// How a transfer ended when it failed.
enum class TCurlEnd {
    Failed,    // libcurl's error
    TimedOut,  // a time limit or the low-speed rule
    Stalled,   // nothing moved for StallMs
    TooLarge,  // the body passed MaxBytes
    Aborted,   // the abort flag
    Refused,   // the sink refused the data (its own message)
};

class TCurlError : public QraError {
public:
    TCurlError(const QString& text, TCurlEnd end, QString curlText, CURLcode code)
        : QraError(text.toStdString()), End(end), CurlText(std::move(curlText)), Code(code)
    {
    }
    TCurlEnd End;
    QString CurlText;  // libcurl's words; empty for the program's own ends
    CURLcode Code;
};

class TCurlEasy {
public:
    // Throws QraError when libcurl cannot make a handle. `abort` (may be
    // null) ends the transfer within about a second once set.
    explicit TCurlEasy(const std::atomic<bool>* abort = nullptr);
    ~TCurlEasy();
    TCurlEasy(const TCurlEasy&) = delete;
    TCurlEasy& operator=(const TCurlEasy&) = delete;

    CURL* Handle() const { return FHandle; }
    void SetLimits(const TCurlLimits& limits);
    // Every received body chunk goes to `sink` after the size check; a sink
    // that returns false ends the transfer with `SinkError` as the message.
    void SetSink(std::function<bool(const char*, size_t)> sink) { FSink = std::move(sink); }
    // The body into `body` (which must outlive Perform).
    void CollectBody(QByteArray& body);
    // Sent or received bytes are reported here (the larger direction).
    void SetProgress(std::shared_ptr<TTransferProgress> progress) { FProgress = std::move(progress); }
    QString SinkError;

    // Runs the transfer; a failure throws TCurlError.
    void Perform();
    // The bytes of the body received so far.
    qint64 Received() const { return FReceived; }

private:
    static size_t Write(char* data, size_t size, size_t count, void* user);
    static int Progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);
    [[noreturn]] void Fail(CURLcode code) const;

    CURL* FHandle;
    char FError[CURL_ERROR_SIZE] = {};
    const std::atomic<bool>* FAbort;
    TCurlLimits FLimits;
    std::function<bool(const char*, size_t)> FSink;
    std::shared_ptr<TTransferProgress> FProgress;
    qint64 FReceived = 0;
    TCurlEnd FEnd = TCurlEnd::Failed;
    // The stall watchdog: the bytes moved at the last change and its time.
    curl_off_t FLastMoved = -1;
    std::chrono::steady_clock::time_point FLastMove;
};

// The message of a libcurl failure: the Czech sentence for `code` and
// libcurl's text (`detail` when it says more) in brackets.
QString CurlFailureText(CURLcode code, const QString& detail);
