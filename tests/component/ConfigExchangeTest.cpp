// The configuration exchange against a peer on loopback that answers with
// whatever a case needs: short, long, foreign or no replies.
#include "AwaitTask.h"
#include "ErrorOf.h"

#include "app/Activity.h"
#include "app/QraError.h"
#include "xport/ConfigExchange.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Receives one request on 127.0.0.1 and answers it with a fixed datagram
// (or not at all), in a thread of its own.
class TLoopbackPeer {
public:
    explicit TLoopbackPeer(QByteArray reply, bool answer = true) : FReply(std::move(reply)), FAnswer(answer)
    {
        FFd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(FFd, reinterpret_cast<sockaddr*>(&addr), &len);
        FPort = ntohs(addr.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    // Serve polls in 20 ms slices, so the join waits at most about one slice, plus any reply
    // already being sent. The socket is closed only after the thread no longer uses it.
    ~TLoopbackPeer()
    {
        FStop = true;
        FThread.join();
        ::close(FFd);
    }
    quint16 Port() const { return FPort; }
    // Each datagram that arrives replaces the last one, so this holds only the most recent
    // request.
    QByteArray Request() const { return FRequest; }  // read after the exchange

private:
    // Loops until FStop is set. Every datagram that arrives is recorded and, when FAnswer is set,
    // answered with the same FReply, so a resent request gets the same answer as the first.
    void Serve()
    {
        pollfd p{FFd, POLLIN, 0};
        while (!FStop) {
            // A time-out (0) or an error goes back to the loop, so FStop is checked at least every
            // 20 ms.
            if (::poll(&p, 1, 20) <= 0) continue;
            char buffer[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(FFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
            FRequest = QByteArray(buffer, n);
            // With FAnswer false nothing is sent back, which is how the silence case makes the
            // exchange run out its time-out.
            if (FAnswer) ::sendto(FFd, FReply.constData(), FReply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        }
    }

    QByteArray FReply;
    bool FAnswer;
    int FFd = -1;
    quint16 FPort = 0;
    QByteArray FRequest;
    // Atomic because the destructor writes it on the test's thread while Serve reads it on its
    // own.
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

// One activity is shared by every test here, at namespace scope.
TActivity activity;  // what the exchanges wait through

// Copies the bytes into a QByteArray so they can be compared with, or sent as, datagrams.
QByteArray Bytes(const std::vector<uint8_t>& v) { return {reinterpret_cast<const char*>(v.data()), qsizetype(v.size())}; }

// Starts from a zero-initialised record and sets a few fields. The read test checks that the
// description and Channel1.LocalPort survive the round trip.
TXPORTConfiguration SampleConfig()
{
    TXPORTConfiguration c{};
    c.Channel1.InterfaceMode = 0x4C;
    c.Channel1.LocalPort = 10001;
    SetConfigDescription(c, "Hala 3");
    return c;
}

}  // namespace

TEST(ConfigExchange, ReadTakesTheRecordOfAnF9ReplyOfAtLeast124Bytes)
{
    QByteArray reply = Bytes(MakeConfigReply(SampleConfig()));
    reply.append(QByteArray(200, '\x77'));  // longer than needed: the rest is ignored
    TLoopbackPeer peer(reply);
    const TConfigExchange exchange(activity, peer.Port(), 2000);
    const TXPORTConfiguration config = Await(exchange.ReadDeviceConfig("127.0.0.1"));
    EXPECT_EQ(ConfigDescription(config), "Hala 3");
    EXPECT_EQ(config.Channel1.LocalPort, 10001);
    // The read sends exactly this four-byte request.
    EXPECT_EQ(peer.Request(), QByteArray::fromHex("000000f8"));
}

TEST(ConfigExchange, ReadRefusesShortOrForeignReplies)
{
    // Every refused reply must give this same message, whatever is wrong with it.
    const std::string unexpected = "Neočekávaná odpověď od zařízení (127.0.0.1)!";
    QByteArray f9 = Bytes(MakeConfigReply(SampleConfig()));
    QByteArray fb = QByteArray::fromHex("000000fb");
    // The cases are an F9 reply cut to 123 bytes (one short of the 124 the read needs), an fb
    // packet that the write test accepts as its acknowledgement, and a single byte. Streaming
    // reply.size() shows which case failed.
    for (const QByteArray& reply : {f9.left(123), fb, QByteArray::fromHex("00")}) {
        TLoopbackPeer peer(reply);
        const TConfigExchange exchange(activity, peer.Port(), 2000);
        EXPECT_EQ(ErrorOf([&] { Await(exchange.ReadDeviceConfig("127.0.0.1")); }), unexpected) << reply.size();
    }
}

TEST(ConfigExchange, SilenceMeansNotConnected)
{
    // This peer records requests but never answers. The 300 ms time-out keeps the test short, and
    // both the read and the write must report the device as not connected.
    TLoopbackPeer peer({}, false);
    const TConfigExchange exchange(activity, peer.Port(), 300);
    EXPECT_EQ(ErrorOf([&] { Await(exchange.ReadDeviceConfig("127.0.0.1")); }), "Zařízení (127.0.0.1) není připojeno!");
    EXPECT_EQ(ErrorOf([&] { Await(exchange.WriteDeviceConfig("127.0.0.1", SampleConfig(), false)); }),
              "Zařízení (127.0.0.1) není připojeno!");
}

TEST(ConfigExchange, WriteSendsFaOrFdAndWantsAnAcknowledgement)
{
    // For each value of the network flag, the sent datagram must equal the write packet built with
    // xptNetConfigWrite when network is true, and with xptConfigWrite otherwise.
    for (bool network : {false, true}) {
        // The fb reply is the acknowledgement the write waits for.
        TLoopbackPeer peer(QByteArray::fromHex("000000fb"));
        const TConfigExchange exchange(activity, peer.Port(), 2000);
        EXPECT_NO_THROW(Await(exchange.WriteDeviceConfig("127.0.0.1", SampleConfig(), network)));
        EXPECT_EQ(peer.Request(), Bytes(MakeConfigWritePacket(network ? xptNetConfigWrite : xptConfigWrite, SampleConfig())));
    }
    // An F9 reply, which the read accepts, is refused by the write. Each operation takes only its
    // own kind of answer.
    TLoopbackPeer answersF9(Bytes(MakeConfigReply(SampleConfig())));
    const TConfigExchange exchange(activity, answersF9.Port(), 2000);
    EXPECT_EQ(ErrorOf([&] { Await(exchange.WriteDeviceConfig("127.0.0.1", SampleConfig(), false)); }),
              "Neočekávaná odpověď od zařízení (127.0.0.1)!");
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);  // the exchanges await their socket in the event loop
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
