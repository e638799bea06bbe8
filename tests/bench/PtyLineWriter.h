// A device's serial line played into the master side of a pseudo-terminal:
// a thread of its own writes the bytes at a set rate (11 520 bytes a second
// is 115200 Bd, 8N1), so the program under test keeps the main thread.
#pragma once

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <unistd.h>

class TPtyLineWriter {
public:
    // `master` should be non-blocking: a reader that stopped then cannot
    // hold the writer, which the destructor stops.
    TPtyLineWriter(int master, QByteArray bytes, double bytesPerS) : FBytes(std::move(bytes))
    {
        FThread = std::thread([this, master, bytesPerS] {
            const auto start = std::chrono::steady_clock::now();
            qsizetype sent = 0;
            while (sent < FBytes.size() && !FStop) {
                const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const qsizetype due = std::min<qsizetype>(FBytes.size(), qsizetype(s * bytesPerS));
                if (due > sent) {
                    const ssize_t n = ::write(master, FBytes.constData() + sent, size_t(due - sent));
                    if (n < 0 && errno != EINTR && errno != EAGAIN) break;
                    if (n > 0) sent += n;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            FSent = sent;
            FDone = true;
        });
    }
    ~TPtyLineWriter()
    {
        FStop = true;
        FThread.join();
    }
    TPtyLineWriter(const TPtyLineWriter&) = delete;
    TPtyLineWriter& operator=(const TPtyLineWriter&) = delete;

    bool Done() const { return FDone; }
    // What went into the line; all of it unless writing failed.
    qsizetype Sent() const { return FSent; }

private:
    QByteArray FBytes;
    std::atomic<bool> FDone = false;
    std::atomic<bool> FStop = false;
    std::atomic<qsizetype> FSent = 0;
    std::thread FThread;
};
