// The window's side of device operations, for network tests of core code:
// a selected entry, and message boxes answered from a script.
#pragma once

#include "ScriptedDialogs.h"
#include "app/UserDialogs.h"
#include "devicelist/DeviceList.h"
#include "devicelist/DeviceListHost.h"

#include <QStringList>

#include <functional>

class TTestHost : public IDeviceListHost {
public:
    explicit TTestHost(TDeviceList& list) : FList(list) {}

    void FocusDeviceList(const QString& ip) override
    {
        focused << ip;
        if (!ip.isEmpty()) selected = FList.FindDeviceItemByIP(ip);
    }
    QString FileName() const override { return fileName; }
    void SetFileName(const QString& path) override { fileName = path; }
    TDeviceListItem* SelectedItem() const override { return selected; }
    void ResetSelectedDevice() override
    {
        FList.ClearDeviceItem(selected);
        ++resets;
    }
    void ShowDeviceSetupPage() override { ++setupPageShown; }
    void UpdateSetupPages() override { ++setupPagesUpdated; }

    TDeviceListItem* selected = nullptr;
    QStringList focused;
    QString fileName;
    int resets = 0;
    int setupPageShown = 0;
    int setupPagesUpdated = 0;

private:
    TDeviceList& FList;
};

