// Turns SIGTERM and SIGINT into a Qt signal on the event loop (self-pipe):
// the handler only writes one byte, everything else runs on the main thread.
// One watcher at a time in a process.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

class TSignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit TSignalWatcher(QObject* parent = nullptr);
    ~TSignalWatcher() override;

    // Gives both signals back their default action, so that a second one
    // ends the program at once.
    static void RestoreDefaults();

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    static void Handler(int signalNumber);
    void ReadPipe();

    static int s_pipe[2];
    std::unique_ptr<QSocketNotifier> m_notifier;
};
