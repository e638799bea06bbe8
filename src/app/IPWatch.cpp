/*
 * Polls LocalIPv4Address on a timer and emits StatusChanged only when the online flag or the
 * address differs from what the previous check stored.
 */
#include "app/IPWatch.h"

#include "app/NetworkAdapters.h"

TIPWatch::TIPWatch(int intervalMs, QObject* parent) : QObject(parent)
{
    FTimer.setInterval(intervalMs);
    connect(&FTimer, &QTimer::timeout, this, &TIPWatch::ForceCheck);
}

void TIPWatch::Start()
{
    FTimer.start();
}

void TIPWatch::Stop()
{
    FTimer.stop();
}

void TIPWatch::ForceCheck()
{
    const QString address = LocalIPv4Address();
    const bool online = !address.isEmpty();
    if (online == FOnline && address == FCurrentIP) return;
    FOnline = online;
    FCurrentIP = address;
    emit StatusChanged();
}
