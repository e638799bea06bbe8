// The two transfers of a device update that go through libcurl: a TFTP write
// of an image and a plain HTTP GET. libcurl blocks, so each runs on a pool
// thread and the operation awaits its future; the worker keeps its own copy
// of what it sends, so nothing it touches can be freed under it.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <atomic>
#include <memory>

// Bytes sent so far and the total, written by the worker, read by the
// main thread's progress timer.
struct TTransferProgress {
    std::atomic<qint64> Done{0};
    std::atomic<qint64> Total{0};
};

struct TTftpOptions {
    quint16 Port = 69;
    int BlockSize = 1500;
    int TimeoutMs = 4000;  // silence from the server for this long ends the transfer
};

// Writes `bytes` as `remoteName` (octet mode, options blksize and tsize) to
// host. A failure throws QraError with libcurl's description.
QCoro::Task<> TftpWrite(QString host, QString remoteName, QByteArray bytes, TTftpOptions options,
                        std::shared_ptr<TTransferProgress> progress);

// GET of url with a connection and transfer time-out; the body on a 2xx
// answer, else QraError.
QCoro::Task<QByteArray> HttpGet(QString url, int timeoutMs);
