// The two roads a ZQ frame travels: UDP datagrams to a module's host and
// port, or a serial line. Both wait through the activity, so a module's
// time-out never freezes the window.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <cstdint>

class TActivity;
class TComPortDriver;

class TZQTransport {
public:
    virtual ~TZQTransport() = default;
    virtual bool Opened() const = 0;
    // Sends one frame; a serial write that falls short fails.
    virtual void Send(const QByteArray& frame) = 0;
    // What arrived within timeoutMs (at most 8192 bytes); empty when nothing.
    // `count` is the number of bytes the caller waits for.
    virtual QCoro::Task<QByteArray> Receive(int count, int timeoutMs) = 0;
};

inline constexpr int kZQMaxReceive = 8192;

// A connected UDP socket: only the module's own datagrams are received.
class TZQUdpTransport : public TZQTransport {
public:
    TZQUdpTransport(TActivity& activity, const QString& host, uint16_t port);
    ~TZQUdpTransport() override;
    bool Opened() const override { return FConnected; }
    void Send(const QByteArray& frame) override;
    QCoro::Task<QByteArray> Receive(int count, int timeoutMs) override;

private:
    TActivity& FActivity;
    int FFd = -1;
    bool FConnected = false;
};

// A serial port read in slices of 100 ms until enough bytes arrived or the
// time-out passed.
class TZQSerialTransport : public TZQTransport {
public:
    TZQSerialTransport(TActivity& activity, TComPortDriver& port, int sliceMs = 100);
    bool Opened() const override;
    void Send(const QByteArray& frame) override;
    QCoro::Task<QByteArray> Receive(int count, int timeoutMs) override;

private:
    TActivity& FActivity;
    TComPortDriver& FPort;
    int FSliceMs;
};
