/*
 * Implements the busy indicator. The constructor starts a one-shot delay timer; when it fires, the
 * window is centred over its owner's frame, shown, and the animation timer is started. Each
 * animation tick advances the leading segment and repaints.
 */
#include "app/ui/FormProgress.h"

#include <QPainter>
#include <QRegion>

TProgressForm::TProgressForm(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), FOwner(owner)
{
    setObjectName(QStringLiteral("ProgressForm"));
    setAccessibleName(QStringLiteral("Probíhá operace"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kSize, kSize);
    // The elliptical mask makes the square window round: only the disc shows, even though
    // paintEvent fills the whole square white.
    setMask(QRegion(rect(), QRegion::Ellipse));
    setAutoFillBackground(false);

    FShowTimer.setSingleShot(true);
    FShowTimer.setInterval(kShowDelayMs);
    connect(&FShowTimer, &QTimer::timeout, this, &TProgressForm::ShowTimerTimer);
    FShowTimer.start();

    FAnimationTimer.setInterval(kStepMs);
    connect(&FAnimationTimer, &QTimer::timeout, this, &TProgressForm::AnimationTimerTimer);
}

void TProgressForm::ShowTimerTimer()
{
    // The owner may already be gone, in which case the QPointer is null and the window shows where
    // it stands.
    if (FOwner) {
        const QRect ownerRect = FOwner->window()->frameGeometry();
        move(ownerRect.center() - QPoint(kSize / 2, kSize / 2));
    }
    FAnimationTimer.start();
    show();
    raise();
}

void TProgressForm::AnimationTimerTimer()
{
    // Wraps after the last segment, so with 12 segments step 11 goes to 0.
    FStep = (FStep + 1) % kSegments;
    update();
}

void TProgressForm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Qt::white);

    // Twelve rounded bars on a ring; the leading one is darkest and the
    // others fade behind it, so the ring seems to turn clockwise.
    const QColor lead(0x1f, 0x5f, 0xa8);
    painter.translate(width() / 2.0, height() / 2.0);
    QPen pen;
    pen.setWidthF(7.0);
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kSegments; ++i) {
        // Example: with FStep 3, segment 3 has age 0, segment 2 has age 1 and segment 4 has age
        // 11.
        const int age = (FStep - i + kSegments) % kSegments;  // 0 = leading segment
        QColor color = lead;
        // Opacity falls linearly from 1.0 at the lead to 0.2 at age 11 (1 − 0.8 × 11/11).
        color.setAlphaF(1.0 - 0.8 * age / (kSegments - 1));
        pen.setColor(color);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * i / kSegments);
        painter.drawLine(QPointF(0, -36), QPointF(0, -22));
        painter.restore();
    }
}
