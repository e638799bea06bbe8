// Turns SIGTERM and SIGINT into a Qt signal on the event loop (self-pipe), so
// the simulator can take back its interface addresses before it exits.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

class SignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit SignalWatcher(QObject* parent = nullptr);
    ~SignalWatcher() override;

signals:
    void terminationRequested(int signalNumber);

private:
    static void Handler(int signalNumber);
    void readPipe();

    static int s_pipe[2];
    std::unique_ptr<QSocketNotifier> m_notifier;
};
