// The window's side of device operations, for network tests of core code:
// a selected entry, and message boxes answered from a script.
#pragma once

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

// Records every message and answers questions as told.
class TScriptedDialogs : public IUserDialogs {
public:
    void ErrorBox(const QString& text) override { errors << text; }
    void InfoBox(const QString& text) override { infos << text; }
    bool WarningQuestionBox(const QString& text) override
    {
        questions << text;
        if (whileOpen) whileOpen();
        return answerOK;
    }
    QString InputQuery(const QString&, const QString&, const QString& initial) override
    {
        if (whileOpen) whileOpen();
        return input.isNull() ? initial : input;  // a null input is Cancel
    }

    bool answerOK = true;
    QString input;
    std::function<void()> whileOpen;  // what the event loop may do while a dialog shows
    QStringList errors, infos, questions;
};
