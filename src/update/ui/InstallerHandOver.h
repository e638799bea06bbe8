// Hands a downloaded package to the desktop's package installer (the handler
// of its file type), which asks the user for authorisation.
#pragma once

#include "update/UpdateCheck.h"

class TInstallerHandOver : public IInstallerHandOver {
public:
    bool OpenInstaller(const QString& path) override;
};
