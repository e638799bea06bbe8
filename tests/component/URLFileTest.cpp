// TURLFile against qra-updatesim on loopback: redirects, HTTP errors, empty
// bodies, declared charsets, the size limit, https with a test CA, a stalled
// server, and the threaded forms' one completion on the main thread.
#include "update/URLFile.h"

#include "UpdateServer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

class URLFileTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ca = std::make_unique<TTestCA>("127.0.0.1");
        ASSERT_TRUE(ca->Ok()) << "openssl could not make the test CA";
        installer = std::make_unique<QTemporaryDir>();
        QFile file(installer->filePath("qra_9.0.0.0_amd64.deb"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray bytes;
        for (int i = 0; i < 300000; ++i) bytes.append(char(i * 7));
        file.write(bytes);
        file.close();
        server = std::make_unique<TUpdateServer>();
        ASSERT_TRUE(server->Start(QRA_UPDATESIM,
                                  {"--http-port", "0", "--https-port", "0", "--offer", "9.0.0.0", "--installer",
                                   file.fileName()},
                                  ca.get()));
        installerBytes = bytes;
    }
    static void TearDownTestSuite()
    {
        server.reset();
        ca.reset();
        installer.reset();
    }

    static TURLFileOptions Options()
    {
        TURLFileOptions options;
        options.CAFile = ca->CAFile();
        return options;
    }

    static std::unique_ptr<TTestCA> ca;
    static std::unique_ptr<TUpdateServer> server;
    static std::unique_ptr<QTemporaryDir> installer;
    static QByteArray installerBytes;
};

std::unique_ptr<TTestCA> URLFileTest::ca;
std::unique_ptr<TUpdateServer> URLFileTest::server;
std::unique_ptr<QTemporaryDir> URLFileTest::installer;
QByteArray URLFileTest::installerBytes;

QString ErrorOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

TEST_F(URLFileTest, SynchronousTextFollowsRedirectsAndDecodesTheDeclaredCharset)
{
    TURLFile file(Options());
    const QString direct = file.DownloadTextContent(server->Url("/qra/qra.inf"));
    EXPECT_TRUE(direct.startsWith("[QRA]\r\nVersion=9.0.0.0\r\n")) << direct.toStdString();
    EXPECT_EQ(file.DownloadTextContent(server->Url("/redirect/qra/qra.inf")), direct);
    EXPECT_EQ(file.DownloadTextContent(server->Url("/qra/qra.inf", true)), direct);
    EXPECT_EQ(file.DownloadTextContent(server->Url("/text/cp1250")), QString::fromUtf8("[QRA]\r\nWEB=Žluťoučký kůň\r\n"));
    EXPECT_EQ(file.DownloadTextContent(server->Url("/empty")), QString());
}

TEST_F(URLFileTest, SynchronousFailuresThrowTheirReason)
{
    TURLFile file(Options());
    EXPECT_EQ(ErrorOf([&] { file.DownloadTextContent(server->Url("/nothing-here")); }), "HTTP/1.1 404 Not Found");
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_EQ(ErrorOf([&] { file.DownloadStream(server->Url("/redirect/nothing"), buffer); }), "HTTP/1.1 404 Not Found");

    // Certificates are checked: without the test CA the server is not trusted.
    TURLFile systemTrust;
    EXPECT_NE(ErrorOf([&] { systemTrust.DownloadTextContent(server->Url("/empty", true)); }), QString());

    TURLFileOptions small = Options();
    small.MaxTextBytes = 1000;
    TURLFile limited(small);
    EXPECT_TRUE(ErrorOf([&] { limited.DownloadTextContent(server->Url("/qra/qra_9.0.0.0_amd64.deb")); })
                    .startsWith(QString::fromUtf8("Odpověď serveru je delší než 1000 bajtů")));

    // Nobody listens on the port the server does not use.
    TURLFile refused(Options());
    EXPECT_NE(ErrorOf([&] { refused.DownloadTextContent("http://127.0.0.1:1/"); }), QString());
}

TEST_F(URLFileTest, StreamDownloadWritesTheBodyAtTheStreamPosition)
{
    TURLFile file(Options());
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    buffer.write("head");
    file.DownloadStream(server->Url("/redirect/qra/qra_9.0.0.0_amd64.deb", true), buffer);
    EXPECT_EQ(buffer.data(), "head" + installerBytes);
}

TEST_F(URLFileTest, ThreadedDownloadsReportOnceOnTheMainThread)
{
    struct Case {
        const char* path;
        bool text;
        QString error;
        QString content;
    };
    const Case cases[] = {
        {"/redirect/text/cp1250", true, "", QString::fromUtf8("[QRA]\r\nWEB=Žluťoučký kůň\r\n")},
        {"/nothing-here", true, "HTTP/1.1 404 Not Found", ""},
        {"/empty", true, "", ""},
        {"/qra/qra_9.0.0.0_amd64.deb", false, "", ""},
        {"/missing.deb", false, "HTTP/1.1 404 Not Found", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TURLFile file(Options());
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        int calls = 0;
        bool onMainThread = false;
        QObject::connect(&file, &TURLFile::downloadFinished, [&](TURLFile* sender) {
            ++calls;
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            EXPECT_EQ(sender, &file);
        });
        QSignalSpy spy(&file, &TURLFile::downloadFinished);
        if (c.text) file.ThreadedDownloadTextContent(server->Url(c.path));
        else file.ThreadedDownloadStream(server->Url(c.path), &buffer);
        EXPECT_EQ(file.URL(), server->Url(c.path));
        ASSERT_TRUE(spy.wait(10000));
        QCoreApplication::processEvents();
        EXPECT_FALSE(spy.wait(200));  // no second report
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(onMainThread);
        EXPECT_EQ(file.Error(), c.error);
        EXPECT_EQ(file.Content(), c.content);
        if (!c.text && c.error.isEmpty()) {
            EXPECT_EQ(buffer.data(), installerBytes);
        }
        EXPECT_FALSE(file.Downloading());
    }
}

TEST_F(URLFileTest, StalledServerEndsWithATimeOut)
{
    TURLFileOptions options = Options();
    options.LowSpeedSeconds = 1;
    TURLFile file(options);
    QSignalSpy spy(&file, &TURLFile::downloadFinished);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    file.ThreadedDownloadStream(server->Url("/stall/qra/qra_9.0.0.0_amd64.deb"), &buffer);
    ASSERT_TRUE(spy.wait(15000));
    EXPECT_TRUE(file.Error().startsWith(QString::fromUtf8("Vypršel časový limit"))) << file.Error().toStdString();
    EXPECT_LT(buffer.size(), installerBytes.size());
}

TEST_F(URLFileTest, DestroyingTheObjectAbortsItsDownloadWithoutAReport)
{
    QElapsedTimer timer;
    timer.start();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    int calls = 0;
    {
        TURLFile file(Options());  // the default low-speed limit would wait 30 s
        QObject::connect(&file, &TURLFile::downloadFinished, [&] { ++calls; });
        file.ThreadedDownloadStream(server->Url("/stall/qra/qra_9.0.0.0_amd64.deb"), &buffer);
        QThread::msleep(300);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_LT(timer.elapsed(), 10000);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
