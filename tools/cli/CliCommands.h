// The commands of qra-cli, each a coroutine on the program's own core
// objects, returning the exit status: 0 done, 1 a device or network failure
// (the reason on standard error), 2 a usage error (nothing sent).
#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

struct TCliArgs {
    QString command;
    QStringList positional;
    QString iface;      // --iface NAME|ADDR
    QString range;      // --range FROM-TO
    int waitMs = 1500;  // --wait: how long a search waits for missing records
    bool json = false;
    bool full = false;
    bool force = false;
    QString ip, mask, gateway;  // netcfg
    bool hasIP = false, hasMask = false, hasGateway = false;
};

class TCliSession;

QCoro::Task<int> RunCliCommand(TCliArgs args, TCliSession& session);

// A usage error of a command: exit status 2, nothing sent.
struct TCliUsageError {
    QString message;
};
