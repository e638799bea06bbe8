// The help texts of qra-cli: one overview and one per command.
#pragma once

#include <QString>

QString CliOverview();
// Empty for an unknown command.
QString CliCommandHelp(const QString& command);
