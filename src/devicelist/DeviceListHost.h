// What the commands on the device list and on the selected device need from
// the page that shows the list and the setup pages.
#pragma once

#include <QString>

struct TDeviceListItem;

class IDeviceListHost {
public:
    virtual ~IDeviceListHost() = default;
    // When the network page is showing: focuses the list and selects the entry
    // of the address, or without one the first entry if none is selected.
    virtual void FocusDeviceList(const QString& ip) = 0;
    // The list file last saved or loaded; setting it also titles the window.
    virtual QString FileName() const = 0;
    virtual void SetFileName(const QString& path) = 0;
    // The focused entry (the selected device), or none.
    virtual TDeviceListItem* SelectedItem() const = 0;
    // Forgets the selected device's records and empties the setup pages.
    virtual void ResetSelectedDevice() = 0;
    // Picks and fills the setup page of the selected device.
    virtual void ShowDeviceSetupPage() = 0;
    // Fills the network fields and the setup pages from the selected device.
    virtual void UpdateSetupPages() = 0;
};
