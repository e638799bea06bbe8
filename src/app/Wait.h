// The one way the program waits during a long operation on the main thread:
// sleep a short slice while the event loop runs (so replies are handled and
// the window repaints), and stop early when the application is closing.
#pragma once

// Set when the main window starts closing; every wait then ends at once.
bool ApplicationClosing();
void SetApplicationClosing(bool closing);

// Runs the event loop for about `ms` milliseconds. Returns false when the
// application is closing, so callers leave their loops.
bool WaitSlice(int ms);
