/*
 * Routes SIGTERM and SIGINT through a self-pipe. The handler writes the signal number as one byte
 * into the write end. A socket notifier on the read end calls ReadPipe on the event loop, which
 * emits terminationRequested once per byte read.
 */
#include "app/SignalWatcher.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

int TSignalWatcher::s_pipe[2] = {-1, -1};

TSignalWatcher::TSignalWatcher(QObject* parent) : QObject(parent)
{
    // Non-blocking ends keep the handler's write from hanging on a full pipe and let ReadPipe's
    // loop stop once the pipe is drained.
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) qFatal("pipe2 failed");
    m_notifier = std::make_unique<QSocketNotifier>(s_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TSignalWatcher::ReadPipe);

    struct sigaction action {};
    action.sa_handler = &TSignalWatcher::Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

TSignalWatcher::~TSignalWatcher()
{
    // Handlers are reset before the pipe closes, so no later signal writes to a closed descriptor.
    RestoreDefaults();
    m_notifier.reset();
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
}

void TSignalWatcher::RestoreDefaults()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void TSignalWatcher::Handler(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t n = ::write(s_pipe[1], &byte, 1);
    errno = savedErrno;
}

void TSignalWatcher::ReadPipe()
{
    unsigned char byte = 0;
    while (::read(s_pipe[0], &byte, 1) == 1) Q_EMIT terminationRequested(byte);
}
