// A TCP server on loopback for one connection, whose talk runs in a thread
// of its own, so it can flood the program (or never read from it) without
// waiting for the program's event loop. The talk sends until a send fails
// (the program closed) or the server is destroyed.
#pragma once

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <functional>
#include <thread>

class TLoopbackTcpServer {
public:
    using TTalk = std::function<void(TLoopbackTcpServer&, int fd)>;
    explicit TLoopbackTcpServer(TTalk talk)
    {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A small receive buffer, so what it leaves unread piles up on the program's side soon.
        const int small = 4096;
        ::setsockopt(FListen, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (::bind(FListen, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(FListen, 1) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            return;
        FPort = ntohs(at.sin_port);
        FThread = std::thread([this, talk = std::move(talk)] {
            FPeer = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (FPeer >= 0) talk(*this, FPeer);
        });
    }
    ~TLoopbackTcpServer()
    {
        FStop = true;
        ::shutdown(FListen, SHUT_RDWR);  // wakes accept
        if (FPeer >= 0) ::shutdown(FPeer, SHUT_RDWR);
        if (FThread.joinable()) FThread.join();
        if (FPeer >= 0) ::close(FPeer);
        ::close(FListen);
    }
    quint16 Port() const { return FPort; }  // 0 when it could not listen
    // Sends `block` whole; false once the program has closed or the server ends.
    bool Send(int fd, const QByteArray& block)
    {
        for (qsizetype sent = 0; sent < block.size() && !FStop;) {
            const ssize_t n = ::send(fd, block.constData() + sent, size_t(block.size() - sent), MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += n;
        }
        return !FStop;
    }
    // Sends `block` again and again until then.
    void Repeat(int fd, const QByteArray& block)
    {
        while (Send(fd, block)) {
        }
    }

private:
    int FListen = -1;
    std::atomic<int> FPeer{-1};
    quint16 FPort = 0;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// 1 MiB of text compressed with a full flush: the block can be repeated, and
// 512 of them after a zlib header inflate to 512 MiB (a compression bomb of
// the kind a hostile Telnet server sends). Its first two bytes are the zlib header.
inline QByteArray CompressedMebibyte()
{
    const QByteArray text(1 << 20, 'A');
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    QByteArray out(8192, 0);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FULL_FLUSH);
    out.resize(out.size() - qsizetype(z.avail_out));
    deflateEnd(&z);
    return out;
}
