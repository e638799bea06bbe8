// The main window's status bar: network (0), progress (1), status text (2).
// Every setter repaints its panel at once, because long operations run on the
// main thread and only process events between their waiting slices.
#pragma once

#include <QStatusBar>

class QLabel;
class QProgressBar;

class TMainStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TMainStatusBar(QWidget* parent = nullptr);

    void SetNetworkText(const QString& text);  // panel 0, sized to its content
    void SetProgress(int percent);             // panel 1, 0..100
    void SetStatusText(const QString& text);   // panel 2, takes the rest

    QString NetworkText() const;
    int Progress() const;
    QString StatusText() const;

private:
    QLabel* FNetworkPanel;
    QProgressBar* FProgressPanel;
    QLabel* FStatusPanel;
};
