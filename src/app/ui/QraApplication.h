// The application object: errors that no handler caught reach the main
// window's error handler instead of ending the program.
#pragma once

#include <QApplication>

#include <functional>

class TQraApplication : public QApplication {
public:
    TQraApplication(int& argc, char** argv);

    // Receives every error that escapes an event handler.
    std::function<void(const std::exception&)> ExceptionHandler;

    bool notify(QObject* receiver, QEvent* event) override;
};
