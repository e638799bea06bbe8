// What the device list's commands need from the window that shows the list.
#pragma once

#include <QString>

class IDeviceListHost {
public:
    virtual ~IDeviceListHost() = default;
    // When the network page is showing: focuses the list and selects the entry
    // of the address, or without one the first entry if none is selected.
    virtual void FocusDeviceList(const QString& ip) = 0;
    // The list file last saved or loaded; setting it also titles the window.
    virtual QString FileName() const = 0;
    virtual void SetFileName(const QString& path) = 0;
    // Shows the setup page of the selected device.
    virtual void ShowDeviceSetupPage() = 0;
};
