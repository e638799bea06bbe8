/*
 * The Telnet terminal page at work: the constructor builds the address row and the terminal area,
 * then wires the buttons, the typed keys and the session's four signals to handlers. A connect
 * click copies host and port into the session and starts it. The session answers through
 * sessionConnected, dataAvailable or display, and sessionClosed. Each handler updates the status
 * line and the enabled controls. FTelnetConnectedFlag is set only once a session has really
 * opened, so that a later close is announced only then.
 */
#include "terminals/ui/TelnetPage.h"

#include "app/Activity.h"
#include "app/TextDecoding.h"
#include "app/ui/LinkLabel.h"
#include "terminals/ui/TerminalText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The setup console's port; the port field starts with it and TelnetSetup puts it back.
const QString kSetupPort = QStringLiteral("9999");

QString ErrorText(int error, const QString& message)
{
    // Gives the message with its code in brackets, e.g. "timeout" and 5 give "timeout (5)"; the
    // code is printed unsigned.
    return QStringLiteral("%1 (%2)").arg(message).arg(unsigned(error));
}

}  // namespace

TTelnetPage::TTelnetPage(TActivity& activity, QWidget* parent) : QWidget(parent), FActivity(activity)
{
    setObjectName(QStringLiteral("TelnetPage"));
    ETelnetIP = new QLineEdit(this);
    ETelnetIP->setObjectName(QStringLiteral("ETelnetIP"));
    ETelnetPort = new QLineEdit(kSetupPort, this);
    ETelnetPort->setObjectName(QStringLiteral("ETelnetPort"));
    // Room for seven digits plus a 16-pixel margin, enough for any five-digit port.
    ETelnetPort->setMaximumWidth(ETelnetPort->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 16);
    auto* ipLabel = new QLabel(QStringLiteral("IP adresa:"), this);
    ipLabel->setBuddy(ETelnetIP);
    auto* portLabel = new QLabel(QStringLiteral("Port"), this);
    portLabel->setBuddy(ETelnetPort);
    BtnTelnetConnect = new QPushButton(QStringLiteral("Připojit"), this);
    BtnTelnetConnect->setObjectName(QStringLiteral("BtnTelnetConnect"));
    BtnTelnetDisconnect = new QPushButton(QStringLiteral("Odpojit"), this);
    BtnTelnetDisconnect->setObjectName(QStringLiteral("BtnTelnetDisconnect"));
    HTMLabel2 = new TLinkLabel(QStringLiteral("<a href=\"show_ifmode\">Kódování \"I/F Mode\"...</a>"), this);
    HTMLabel2->setObjectName(QStringLiteral("HTMLabel2"));
    HTMLabel2->setAccessibleName(QStringLiteral("Kódování I/F Mode"));
    MemoTelnet = new TTerminalMemo(this);
    MemoTelnet->setObjectName(QStringLiteral("MemoTelnet"));
    MemoTelnet->setAccessibleName(QStringLiteral("Terminál TELNET"));

    auto* controls = new QHBoxLayout;
    controls->addWidget(ipLabel);
    controls->addWidget(ETelnetIP, 1);
    controls->addWidget(portLabel);
    controls->addWidget(ETelnetPort);
    controls->addWidget(BtnTelnetConnect);
    controls->addWidget(BtnTelnetDisconnect);
    controls->addStretch();
    controls->addWidget(HTMLabel2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(MemoTelnet, 1);

    connect(BtnTelnetConnect, &QPushButton::clicked, this, &TTelnetPage::BtnTelnetConnectClick);
    connect(BtnTelnetDisconnect, &QPushButton::clicked, this, &TTelnetPage::BtnTelnetDisconnectClick);
    connect(MemoTelnet, &TTerminalMemo::keyTyped, this, &TTelnetPage::MemoTelnetKeyPress);
    connect(HTMLabel2, &QLabel::linkActivated, this, [this](const QString& anchor) {
        if (anchor == QStringLiteral("show_ifmode")) Q_EMIT ifModeRequested();
    });
    connect(&FTelnetClient, &TTelnetSession::sessionConnected, this, &TTelnetPage::TelnetClientSessionConnected);
    connect(&FTelnetClient, &TTelnetSession::sessionClosed, this, &TTelnetPage::TelnetClientSessionClosed);
    connect(&FTelnetClient, &TTelnetSession::dataAvailable, this, &TTelnetPage::TelnetClientDataAvailable);
    connect(&FTelnetClient, &TTelnetSession::display, this, &TTelnetPage::TelnetClientDisplay);
    UpdateTelnetControls();
}

void TTelnetPage::LoadSettings(const TTerminalSettings& settings)
{
    ETelnetIP->setText(settings.TelnetAddress);
    UpdateTelnetControls();
}

void TTelnetPage::SaveSettings(TTerminalSettings& settings) const
{
    settings.TelnetAddress = ETelnetIP->text();
}

void TTelnetPage::SelectedDeviceChanged(const QString& ip)
{
    // While a session is connecting or open its address stays in the field; an empty address never
    // clears it.
    if (FTelnetClient.IsClosed() && !ip.isEmpty()) ETelnetIP->setText(ip);
}

void TTelnetPage::TelnetSetup(const QString& ip)
{
    ETelnetIP->setText(ip);
    ETelnetPort->setText(kSetupPort);
    BtnTelnetConnectClick();
}

void TTelnetPage::BtnTelnetConnectClick()
{
    // Only a connected session blocks a new attempt.
    if (FTelnetClient.IsConnected()) return;
    // Each session starts with an empty log.
    MemoTelnet->clear();
    FTelnetClient.Host = ETelnetIP->text();
    FTelnetClient.Port = ETelnetPort->text();
    FActivity.ShowStatus(QStringLiteral("Probíhá připojování přes TELNET..."));
    FTelnetClient.Connect();
    // Called after Connect so that the fields and the connect button are disabled as soon as the
    // session is no longer closed.
    UpdateTelnetControls();
}

void TTelnetPage::BtnTelnetDisconnectClick()
{
    FActivity.ShowStatus(QString());
    // The controls and the message come later, from TelnetClientSessionClosed.
    FTelnetClient.Close();
}

void TTelnetPage::MemoTelnetKeyPress(const QString& text)
{
    if (!FTelnetClient.IsConnected()) return;
    // Characters that Windows-1250 cannot encode are left out of what is sent.
    FTelnetClient.SendStr(TerminalBytes(text));
}

void TTelnetPage::UpdateTelnetControls()
{
    const bool closed = FTelnetClient.IsClosed();
    ETelnetIP->setEnabled(closed);
    ETelnetPort->setEnabled(closed);
    BtnTelnetConnect->setEnabled(closed);
    BtnTelnetDisconnect->setEnabled(!closed);
}

void TTelnetPage::TelnetClientSessionConnected(int error, const QString& message)
{
    // A failed attempt leaves FTelnetConnectedFlag false, so no "cancelled" message follows it.
    if (error != 0) {
        FActivity.ReportFailure(ErrorText(error, message));  // status text and error box
        UpdateTelnetControls();
        return;
    }
    // Visible means the page shows on the network page, and that one shows.
    if (isVisible()) MemoTelnet->setFocus();
    MemoTelnet->SetSessionOpen(true);
    FTelnetConnectedFlag = true;
    FActivity.ShowStatus(QString());
    UpdateTelnetControls();
}

void TTelnetPage::TelnetClientSessionClosed(int error, const QString& message)
{
    // An error text takes precedence; otherwise a message appears only if the session had opened.
    if (error != 0) FActivity.ShowStatus(ErrorText(error, message));
    else if (FTelnetConnectedFlag) FActivity.ShowStatus(QStringLiteral("Připojení přes TELNET bylo zrušeno!"));
    FTelnetConnectedFlag = false;
    UpdateTelnetControls();
    MemoTelnet->SetSessionOpen(false);
}

void TTelnetPage::TelnetClientDataAvailable(const QByteArray& data)
{
    QByteArray bytes = data;
    // NUL bytes are dropped before decoding, so "A\0B" shows as "AB" and not as "A<#0>B".
    bytes.removeIf([](char c) { return c == 0; });
    AppendTerminalText(MemoTelnet, DecodeWindows1250(bytes));
}

void TTelnetPage::TelnetClientDisplay(const QString& text)
{
    // Text that is already decoded goes through the same control-character marking as received
    // bytes.
    AppendTerminalText(MemoTelnet, text);
}
