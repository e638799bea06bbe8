// The libcurl runner on loopback: a TFTP peer written here that acknowledges
// late or stops after some blocks, a TCP server that accepts and never
// answers, a UDP port nobody answers on; and stopping the activity mid-way.
#include "app/CurlRunner.h"

#include "AwaitTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A TFTP server for one write: answers the request with an OACK of the
// block size asked for, acknowledges each block `delayMs` late, and after
// `lastAck` blocks (-1: never) falls silent.
class TTftpPeer : public QObject {
public:
    TTftpPeer(int delayMs, int lastAck) : FDelayMs(delayMs), FLastAck(lastAck)
    {
        FSocket.bind(QHostAddress::LocalHost, 0);
        connect(&FSocket, &QUdpSocket::readyRead, this, [this] { Read(); });
    }
    quint16 Port() const { return FSocket.localPort(); }
    QByteArray Received;
    bool Complete = false;

private:
    void Read()
    {
        while (FSocket.hasPendingDatagrams()) {
            QHostAddress from;
            quint16 port = 0;
            QByteArray d(int(FSocket.pendingDatagramSize()), '\0');
            FSocket.readDatagram(d.data(), d.size(), &from, &port);
            if (d.size() < 4) continue;
            const quint16 op = qFromBigEndian<quint16>(d.constData());
            if (op == 2) {  // WRQ: name, mode, then the options
                const QList<QByteArray> fields = d.mid(2).split('\0');
                for (int i = 2; i + 1 < fields.size(); i += 2)
                    if (fields[i].toLower() == "blksize") FBlockSize = fields[i + 1].toInt();
                Send(QByteArray("\0\x06", 2) + "blksize" + '\0' + QByteArray::number(FBlockSize) + '\0', from, port);
            } else if (op == 3) {
                const quint16 block = qFromBigEndian<quint16>(d.constData() + 2);
                if (FLastAck >= 0 && block > FLastAck) continue;
                if (block == FNext) {
                    Received += d.mid(4);
                    ++FNext;
                    if (d.size() - 4 < FBlockSize) Complete = true;
                }
                QByteArray ack("\0\x04\0\0", 4);
                qToBigEndian<quint16>(block, ack.data() + 2);
                QTimer::singleShot(FDelayMs, this, [this, ack, from, port] { Send(ack, from, port); });
            }
        }
    }
    void Send(const QByteArray& d, const QHostAddress& to, quint16 port) { FSocket.writeDatagram(d, to, port); }

    QUdpSocket FSocket;
    int FDelayMs, FLastAck;
    int FBlockSize = 512;
    quint16 FNext = 1;
};

QByteArray Image(int size)
{
    QByteArray image;
    for (int i = 0; i < size; ++i) image.append(char(i * 13 + i / 251));
    return image;
}

TEST(CurlRunner, ASlowTftpTransferThatMovesIsNeverCutOff)
{
    // 41 blocks acknowledged 60 ms late take about 2.5 s: five times the
    // per-packet time-out, and more than a limit on the whole transfer
    // derived from it would grant.
    TActivity activity;
    TCurlRunner runner;
    TTftpPeer peer(60, -1);
    const QByteArray image = Image(60000);
    TTftpOptions options;
    options.Port = peer.Port();
    options.TimeoutMs = 250;
    options.Retries = 1;
    auto progress = std::make_shared<TTransferProgress>();
    Await(runner.TftpWrite(activity, "127.0.0.1", "X5", image, options, progress, "CGI"));
    EXPECT_TRUE(peer.Complete);
    EXPECT_EQ(peer.Received, image);
    EXPECT_EQ(progress->Done, image.size());
}

TEST(CurlRunner, AStalledTftpTransferNamesTheImageTheBlockAndTheDevice)
{
    TActivity activity;
    TCurlRunner runner;
    TTftpPeer peer(0, 3);  // acknowledges three blocks, then nothing
    TTftpOptions options;
    options.Port = peer.Port();
    options.TimeoutMs = 200;
    options.Retries = 2;
    QElapsedTimer timer;
    timer.start();
    const std::string error = [&] {
        try {
            Await(runner.TftpWrite(activity, "127.0.0.1", "X5", Image(60000), options,
                                   std::make_shared<TTransferProgress>(), "CGI"));
        } catch (const QraError& e) {
            return std::string(e.what());
        }
        return std::string("<no error>");
    }();
    EXPECT_EQ(QString::fromStdString(error),
              QString::fromUtf8("Zařízení 127.0.0.1 přestalo odpovídat: přenos souboru CGI se zastavil u bloku 4 z 41 "
                                "(0,6 s bez odpovědi)."));
    EXPECT_LT(timer.elapsed(), 5000);
}

// A stop of the activity ends a transfer that libcurl would keep for 20 s:
// an HTTP server that accepts and never answers, a TFTP port nobody serves.
TEST(CurlRunner, StoppingTheActivityEndsTransfersWithinASecond)
{
    QTcpServer silentHttp;
    ASSERT_TRUE(silentHttp.listen(QHostAddress::LocalHost, 0));
    QSignalSpy connected(&silentHttp, &QTcpServer::newConnection);
    QUdpSocket silentTftp;
    ASSERT_TRUE(silentTftp.bind(QHostAddress::LocalHost, 0));
    QSignalSpy requested(&silentTftp, &QUdpSocket::readyRead);

    TActivity activity;
    TCurlRunner runner;
    TCurlLimits limits;
    limits.TotalTimeoutMs = 20000;
    TTftpOptions tftp;
    tftp.Port = silentTftp.localPort();
    QStringList ends;
    const QString url = QStringLiteral("http://127.0.0.1:%1/manifest.json").arg(silentHttp.serverPort());
    activity.Launch([&]() -> QCoro::Task<> {
        try {
            co_await runner.HttpGet(activity, url, limits);
            ends << "http: done";
        } catch (const TOperationStopped&) {
            ends << "http: stopped";
        } catch (const std::exception& e) {
            ends << QString::fromUtf8(e.what());
        }
    });
    activity.Launch([&]() -> QCoro::Task<> {
        try {
            co_await runner.TftpWrite(activity, "127.0.0.1", "X5", Image(5000), tftp,
                                      std::make_shared<TTransferProgress>(), "CGI");
            ends << "tftp: done";
        } catch (const TOperationStopped&) {
            ends << "tftp: stopped";
        } catch (const std::exception& e) {
            ends << QString::fromUtf8(e.what());
        }
    });
    // Both have begun: the connection is there, the write request too.
    ASSERT_TRUE(connected.count() > 0 || connected.wait(5000));
    ASSERT_TRUE(requested.count() > 0 || requested.wait(5000));

    QSignalSpy idle(&activity, &TActivity::idle);
    QElapsedTimer timer;
    timer.start();
    activity.Stop();
    ASSERT_TRUE(idle.count() > 0 || idle.wait(15000));
    EXPECT_LT(timer.elapsed(), 3000);
    ends.sort();
    EXPECT_EQ(ends.join(" | ").toStdString(), "http: stopped | tftp: stopped");
}

TEST(CurlRunner, AnEndlessAnswerEndsAtTheCap)
{
    QTcpServer endless;
    ASSERT_TRUE(endless.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&endless, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = endless.nextPendingConnection()) {
            const QByteArray chunk(16 * 1024, 'x');
            s->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + chunk);
            QObject::connect(s, &QTcpSocket::bytesWritten, s, [s, chunk] {
                while (s->bytesToWrite() < 4 * chunk.size() && s->write(chunk) > 0) {
                }
            });
        }
    });
    TActivity activity;
    TCurlRunner runner;
    TCurlLimits limits;
    limits.MaxBytes = kDeviceAnswerMaxBytes;
    const QString url = QStringLiteral("http://127.0.0.1:%1/request.cgi?rq=INFO").arg(endless.serverPort());
    std::string error = "<no error>";
    try {
        Await(runner.HttpGet(activity, url, limits));
    } catch (const QraError& e) {
        error = e.what();
    }
    EXPECT_EQ(QString::fromStdString(error),
              QString::fromUtf8("Odpověď serveru je delší než povolených 65536 bajtů; přenos byl ukončen."));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
