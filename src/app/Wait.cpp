/*
 * Keeps the closing flag and waits by running a local event loop until a single-shot timer quits
 * it.
 */
#include "app/Wait.h"

#include <QEventLoop>
#include <QTimer>

namespace {
bool gApplicationClosing = false;
}

bool ApplicationClosing() { return gApplicationClosing; }

void SetApplicationClosing(bool closing) { gApplicationClosing = closing; }

bool WaitSlice(int ms)
{
    if (gApplicationClosing) return false;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    // Checked again because closing can start while the loop runs.
    return !gApplicationClosing;
}
