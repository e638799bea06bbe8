// The questions and messages of the operations, answered on a terminal: no
// one is asked anything. A question is answered yes only with --force, and
// every message goes to standard error; the command's exit status follows
// from whether an error was reported.
#pragma once

#include "app/UserDialogs.h"
#include "devicelist/DeviceListHost.h"

#include <QString>

class TDeviceList;

class TCliDialogs : public IUserDialogs {
public:
    explicit TCliDialogs(bool force) : FForce(force) {}

    void ErrorBox(const QString& text) override;
    void InfoBox(const QString& text) override;
    bool WarningQuestionBox(const QString& text) override;
    // The answer given on the command line (describe's TEXT).
    QString InputQuery(const QString& caption, const QString& prompt, const QString& initial) override;

    void SetInputAnswer(const QString& answer) { FInputAnswer = answer; }
    // A command whose information is its result (test) prints it on
    // standard output, as ping does.
    void SetInfoToStdout() { FInfoToStdout = true; }
    bool ErrorReported() const { return FErrorReported; }
    // A message the user saw last (an error or an information).
    const QString& LastMessage() const { return FLastMessage; }

private:
    bool FForce;
    bool FErrorReported = false;
    bool FInfoToStdout = false;
    QString FInputAnswer;
    QString FLastMessage;
};

// The device a command works on stands for the window's selected entry.
class TCliListHost : public IDeviceListHost {
public:
    explicit TCliListHost(TDeviceList& list) : FList(list) {}
    void Select(const QString& ip, const QString& mac)
    {
        FIP = ip;
        FMAC = mac;
    }

    void FocusDeviceList(const QString&) override {}
    QString FileName() const override { return {}; }
    void SetFileName(const QString&) override {}
    TDeviceListItem* SelectedItem() const override;
    void ResetSelectedDevice() override {}
    void ShowDeviceSetupPage() override {}
    void UpdateSetupPages() override {}

private:
    TDeviceList& FList;
    QString FIP, FMAC;
};
