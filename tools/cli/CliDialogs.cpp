#include "CliDialogs.h"

#include "devicelist/DeviceList.h"

#include <iostream>

namespace {

// The window's texts carry Windows line breaks; a terminal wants one.
std::string Line(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text.toStdString();
}

}  // namespace

void TCliDialogs::ErrorBox(const QString& text)
{
    FErrorReported = true;
    FLastMessage = text;
    std::cerr << "qra-cli: " << Line(text) << '\n';
}

void TCliDialogs::InfoBox(const QString& text)
{
    FLastMessage = text;
    (FInfoToStdout ? std::cout : std::cerr) << Line(text) << '\n';
}

bool TCliDialogs::WarningQuestionBox(const QString& text)
{
    std::cerr << Line(text) << '\n';
    // Only --force turns the warning into a yes; otherwise the refusal counts as a reported error.
    if (FForce) {
        std::cerr << "(--force: pokračuji)\n";
        return true;
    }
    FErrorReported = true;
    FLastMessage = text;
    std::cerr << "qra-cli: Přerušeno. Chcete-li pokračovat i přesto, zadejte --force.\n";
    return false;
}

QString TCliDialogs::InputQuery(const QString&, const QString&, const QString&)
{
    // Every prompt gets the same preset answer, empty until SetInputAnswer is called.
    return FInputAnswer;
}

TDeviceListItem* TCliListHost::SelectedItem() const
{
    return FList.FindDeviceItem(FIP, FMAC);
}
