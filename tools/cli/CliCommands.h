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
    bool noWait = false;  // --no-wait: set and describe return right after the write
    QString ip, mask, gateway;  // netcfg
    bool hasIP = false, hasMask = false, hasGateway = false;
    QString package;                      // update --package FILE
    bool cgi = false, webm = false, fw = false;
    QString fromList;                     // update --from-list FILE
    int jobs = 1;                         // update --jobs N
};

// The version of the JSON objects qra-cli writes, the "schema" member of
// each. It goes up when a member changes its meaning or type or goes away.
inline constexpr int kCliJsonSchema = 1;

class TCliSession;

QCoro::Task<int> RunCliCommand(TCliArgs args, TCliSession& session);
QCoro::Task<int> UpdateDevices(TCliArgs args, TCliSession& session);

// A usage error of a command: exit status 2, nothing sent.
struct TCliUsageError {
    QString message;
};
