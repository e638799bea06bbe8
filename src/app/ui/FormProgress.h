// The busy indicator: a small round window with a rotating ring of segments.
// The owner creates it when the busy state is set and deletes it when the
// state is cleared; it shows itself, centred over the owner's window, only
// after a second, so short operations never flash it.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class TProgressForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 96;
    static constexpr int kShowDelayMs = 1000;
    static constexpr int kStepMs = 100;
    static constexpr int kSegments = 12;

    // A tool window of `owner` (deleted with it at the latest).
    explicit TProgressForm(QWidget* owner);

    int Step() const { return FStep; }  // index of the leading segment

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ShowTimerTimer();
    void AnimationTimerTimer();

    QPointer<QWidget> FOwner;
    QTimer FShowTimer;
    QTimer FAnimationTimer;
    int FStep = 0;
};
