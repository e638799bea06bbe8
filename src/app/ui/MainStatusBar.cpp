#include "app/ui/MainStatusBar.h"

#include <QLabel>
#include <QTextDocument>
#include <QLayout>
#include <QProgressBar>

#include <algorithm>

TMainStatusBar::TMainStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setObjectName(QStringLiteral("StatusBar"));

    FNetworkPanel = new QLabel(this);
    FNetworkPanel->setObjectName(QStringLiteral("StatusNetwork"));
    // The panels' texts change: a screen reader speaks them as their names
    // (a fixed name would hide them); what each panel is goes in its description.
    FNetworkPanel->setAccessibleDescription(QStringLiteral("Místní síť"));
    FNetworkPanel->setTextFormat(Qt::PlainText);

    FProgressPanel = new QProgressBar(this);
    FProgressPanel->setObjectName(QStringLiteral("StatusProgress"));
    FProgressPanel->setAccessibleName(QStringLiteral("Průběh operace"));
    FProgressPanel->setRange(0, 100);
    FProgressPanel->setValue(0);
    FProgressPanel->setTextVisible(false);
    FProgressPanel->setFixedWidth(100);

    // Device texts may be long: the status panel clips them instead of
    // widening the window.
    FStatusPanel = new QLabel(this);
    FStatusPanel->setObjectName(QStringLiteral("StatusText"));
    FStatusPanel->setAccessibleDescription(QStringLiteral("Stavová zpráva"));
    FStatusPanel->setTextFormat(Qt::PlainText);
    FStatusPanel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    addWidget(FNetworkPanel);
    addWidget(FProgressPanel);
    addWidget(FStatusPanel, 1);
}

void TMainStatusBar::SetNetworkText(const QString& text)
{
    FNetworkPanel->setText(text);
    // The panel's width follows the text: lay out now, not at the next event.
    if (layout()) layout()->activate();
    repaint();
}

void TMainStatusBar::SetProgress(int percent)
{
    FProgressPanel->setValue(std::clamp(percent, 0, 100));
    FProgressPanel->repaint();
}

void TMainStatusBar::SetStatusText(const QString& text)
{
    FStatusPanel->setText(text);
    // A tooltip reads markup-like text as markup; the status names devices'
    // texts, so the tooltip gets it as plain text.
    FStatusPanel->setToolTip(text.isEmpty() ? QString() : Qt::convertFromPlainText(text));
    FStatusPanel->repaint();
}

QString TMainStatusBar::NetworkText() const
{
    return FNetworkPanel->text();
}

int TMainStatusBar::Progress() const
{
    return FProgressPanel->value();
}

QString TMainStatusBar::StatusText() const
{
    return FStatusPanel->text();
}
