// Setting up a device from a setup page: the record is read, checked to be of
// the page's type, patched in the page's fields only, and written back.
#pragma once

#include "xport/XPortDef.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class TActivity;
class IUserDialogs;
class TConfigExchange;
class TDeviceList;

// What a page (or the description change) asks for. Empty texts and zero
// codes leave the device's setting unchanged.
struct TSetupRequest {
    QString typeName;  // empty: no type check
    QString ip;
    QString localPort;     // Channel1.LocalPort
    QString remoteIP;      // Channel1.RemoteIPAddr
    QString remotePort;    // Channel1.RemotePort
    QString channel2Port;  // Channel2.LocalPort
    int baud = 0;          // item 1..10
    int parity = 0;        // 1 none, 2 odd, 3 even
    int protocol = 0;      // 1 RS232, 2 RS422, 3 RS485
    QString description;   // empty: unchanged; "NULL": cleared
};

// Patches a record read from the device. Throws QraError for a device of
// another type and "Přerušeno!" when the user declines typing an untyped one
// (confirmUntyped gets the question). Returns the message of a failed port
// or address check (nothing is to be written then), or nothing.
std::optional<QString> ApplySetupRequest(TXPORTConfiguration& config, const TSetupRequest& request,
                                         const std::function<bool(const QString& question)>& confirmUntyped);

class TDeviceSetup {
public:
    TDeviceSetup(TConfigExchange& exchange, TDeviceList& list, TActivity& activity, IUserDialogs& dialogs);

    // SetupDeviceConfig, reported to the user: the check message, or
    // "Nastavení se nezdařilo - ...", or the success and restart notice.
    QCoro::Task<bool> SetupDevice(TSetupRequest request);

    // Read, check, patch, write (FA), and keep the written record in the list.
    // Throws QraError with the reason; returns the check message when a port
    // or address check failed (nothing written), or nothing on success.
    QCoro::Task<std::optional<QString>> SetupDeviceConfig(TSetupRequest request);

    // Reads the record, stores the type name (empty: none) and writes it back.
    QCoro::Task<> SetDeviceType(QString ip, QString typeName);

private:
    void KeepWrittenRecord(const QString& ip, const TXPORTConfiguration& config);

    TConfigExchange& FExchange;
    TDeviceList& FList;
    TActivity& FActivity;
    IUserDialogs& FDialogs;
};
