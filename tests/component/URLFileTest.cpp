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

// Expected for a 404, whether the path was reached directly or after a redirect, and in the
// threaded forms through Error().
const QString kNotFound = QString::fromUtf8("Server odpověděl chybou (HTTP/1.1 404 Not Found).");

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
        // Each byte is i * 7 truncated to char, so a chunk that is shifted or lost changes the
        // comparison.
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
    // The server is stopped first, before the CA and the directory holding the installer it serves
    // are removed.
    static void TearDownTestSuite()
    {
        server.reset();
        ca.reset();
        installer.reset();
    }

    // Every TURLFile here trusts the test CA through CAFile. Tests that change limits start from
    // these options.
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

// Returns what() of any std::exception the call throws, or an empty string when it returns
// normally, so an empty result means success.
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
    // A redirect, and the https form (the second argument true), must yield the same text as the
    // direct request.
    EXPECT_EQ(file.DownloadTextContent(server->Url("/redirect/qra/qra.inf")), direct);
    EXPECT_EQ(file.DownloadTextContent(server->Url("/qra/qra.inf", true)), direct);
    // A body served in cp1250 must decode to the same characters as this UTF-8 literal.
    EXPECT_EQ(file.DownloadTextContent(server->Url("/text/cp1250")), QString::fromUtf8("[QRA]\r\nWEB=Žluťoučký kůň\r\n"));
    // An empty body gives an empty string, not an error.
    EXPECT_EQ(file.DownloadTextContent(server->Url("/empty")), QString());
}

TEST_F(URLFileTest, SynchronousFailuresThrowTheirReason)
{
    TURLFile file(Options());
    EXPECT_EQ(ErrorOf([&] { file.DownloadTextContent(server->Url("/nothing-here")); }), kNotFound);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // A redirect to a missing path reports the final 404.
    EXPECT_EQ(ErrorOf([&] { file.DownloadStream(server->Url("/redirect/nothing"), buffer); }), kNotFound);

    // Certificates are checked: without the test CA the server is not trusted.
    TURLFile systemTrust;
    // With no CAFile the server's certificate is not accepted. Only a non-empty error is required.
    EXPECT_NE(ErrorOf([&] { systemTrust.DownloadTextContent(server->Url("/empty", true)); }), QString());

    TURLFileOptions small = Options();
    // A 1000-byte limit against the 300000-byte installer must stop the download with the size
    // message.
    small.MaxBytes = 1000;
    TURLFile limited(small);
    EXPECT_TRUE(ErrorOf([&] { limited.DownloadTextContent(server->Url("/qra/qra_9.0.0.0_amd64.deb")); })
                    .startsWith(QString::fromUtf8("Odpověď serveru je delší než povolených 1000 bajtů")));

    // Nobody listens on the port the server does not use.
    TURLFile refused(Options());
    // Port 1 has no listener, so the connection is refused.
    EXPECT_NE(ErrorOf([&] { refused.DownloadTextContent("http://127.0.0.1:1/"); }), QString());
}

TEST_F(URLFileTest, StreamDownloadWritesTheBodyAtTheStreamPosition)
{
    TURLFile file(Options());
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // After the four bytes written here, the buffer is at position 4, and the body must follow
    // them rather than overwrite them. The download also passes through a redirect over https.
    buffer.write("head");
    file.DownloadStream(server->Url("/redirect/qra/qra_9.0.0.0_amd64.deb", true), buffer);
    EXPECT_EQ(buffer.data(), "head" + installerBytes);
}

TEST_F(URLFileTest, ThreadedDownloadsReportOnceOnTheMainThread)
{
    // text chooses ThreadedDownloadTextContent over ThreadedDownloadStream. error and content are
    // what Error() and Content() must hold after the single report.
    struct Case {
        const char* path;
        bool text;
        QString error;
        QString content;
    };
    const Case cases[] = {
        {"/redirect/text/cp1250", true, "", QString::fromUtf8("[QRA]\r\nWEB=Žluťoučký kůň\r\n")},
        {"/nothing-here", true, kNotFound, ""},
        {"/empty", true, "", ""},
        {"/qra/qra_9.0.0.0_amd64.deb", false, "", ""},
        {"/missing.deb", false, kNotFound, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TURLFile file(Options());
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        int calls = 0;
        bool onMainThread = false;
        // Counts reports and records whether each ran on the application's thread. The sender
        // passed must be this object.
        QObject::connect(&file, &TURLFile::downloadFinished, [&](TURLFile* sender) {
            ++calls;
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            EXPECT_EQ(sender, &file);
        });
        QSignalSpy spy(&file, &TURLFile::downloadFinished);
        if (c.text) file.ThreadedDownloadTextContent(server->Url(c.path));
        else file.ThreadedDownloadStream(server->Url(c.path), &buffer);
        // URL() is already set when the call returns, before the download finishes.
        EXPECT_EQ(file.URL(), server->Url(c.path));
        ASSERT_TRUE(spy.wait(10000));
        // Delivers any queued second emission, so the following 200 ms wait and the calls count
        // would catch a duplicate report.
        QCoreApplication::processEvents();
        EXPECT_FALSE(spy.wait(200));  // no second report
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(onMainThread);
        EXPECT_EQ(file.Error(), c.error);
        EXPECT_EQ(file.Content(), c.content);
        // Stream cases leave Content() empty. The buffer is compared only when the stream download
        // succeeded.
        if (!c.text && c.error.isEmpty()) {
            EXPECT_EQ(buffer.data(), installerBytes);
        }
        EXPECT_FALSE(file.Downloading());
    }
}

TEST_F(URLFileTest, StalledServerEndsWithATimeOut)
{
    TURLFileOptions options = Options();
    // Shortens the window for the low-speed rule to one second, so the stalled server is given up
    // on quickly.
    options.LowSpeedSeconds = 1;
    TURLFile file(options);
    QSignalSpy spy(&file, &TURLFile::downloadFinished);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    file.ThreadedDownloadStream(server->Url("/stall/qra/qra_9.0.0.0_amd64.deb"), &buffer);
    ASSERT_TRUE(spy.wait(15000));
    EXPECT_TRUE(file.Error().startsWith(QString::fromUtf8("Server posílá data příliš pomalu, přenos byl ukončen (")))
        << file.Error().toStdString();
    // Some data may have arrived before the stall, but never the whole installer.
    EXPECT_LT(buffer.size(), installerBytes.size());
}

// Servers that never finish: each download ends by its own limit, with its
// message, and writes no more than its size limit.
TEST_F(URLFileTest, EveryDownloadEndsByItsLimits)
{
    struct Case {
        const char* path;
        int totalMs;       // 0: none
        int lowSpeedBytes; // over 1 s; 0: none
        qint64 maxBytes;
        QString error;     // the start of the message
    };
    const QString tooLong = QString::fromUtf8("Odpověď serveru je delší než povolených 100000 bajtů; přenos byl ukončen");
    // Each case sets one limit that the server cannot meet. The expected error is matched only by
    // its beginning, since the text that follows varies.
    const Case cases[] = {
        // A byte every half second: within any stall rule, not within the time limit ...
        {"/trickle/qra/qra.inf", 1500, 0, 100000, QString::fromUtf8("Vypršel časový limit spojení se serverem (")},
        // ... nor within a minimum speed.
        {"/trickle/qra/qra.inf", 0, 10, 100000, QString::fromUtf8("Server posílá data příliš pomalu, přenos byl ukončen (")},
        // A body without end stops at the size limit; one announced beyond it never starts.
        {"/endless/qra/qra.inf", 0, 0, 100000, tooLong + "."},
        {"/huge/qra/qra.inf", 0, 0, 100000, tooLong + " ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TURLFileOptions options = Options();
        options.TotalTimeoutMs = c.totalMs;
        options.LowSpeedBytes = c.lowSpeedBytes;
        // The low-speed rule gets a one-second window only when a byte threshold is set. Otherwise
        // both are 0.
        options.LowSpeedSeconds = c.lowSpeedBytes > 0 ? 1 : 0;
        options.MaxBytes = c.maxBytes;
        TURLFile file(options);
        QSignalSpy spy(&file, &TURLFile::downloadFinished);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        file.ThreadedDownloadStream(server->Url(c.path), &buffer);
        ASSERT_TRUE(spy.wait(15000));
        EXPECT_TRUE(file.Error().startsWith(c.error)) << file.Error().toStdString();
        // Even an endless body must not leave more than maxBytes in the buffer.
        EXPECT_LE(buffer.size(), c.maxBytes);
    }
}

TEST_F(URLFileTest, HttpsOnlyRefusesARedirectToHttp)
{
    TURLFileOptions options = Options();
    TURLFile anyHop(options);
    // By default a redirect from https to http is followed.
    EXPECT_TRUE(anyHop.DownloadTextContent(server->Url("/redirect-http/qra/qra.inf", true)).startsWith("[QRA]"));
    options.HttpsOnly = true;
    TURLFile httpsOnly(options);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(ErrorOf([&] { httpsOnly.DownloadStream(server->Url("/redirect-http/qra/qra.inf", true), buffer); })
                    .startsWith(QString::fromUtf8("Server přesměroval stahování na adresu mimo zabezpečené spojení https; "
                                                  "nic nebylo staženo (")));
    // The refused redirect writes nothing into the stream.
    EXPECT_EQ(buffer.size(), 0);
    // With HttpsOnly, a plain http address is refused at the start, with a message that begins
    // with "Adresa".
    EXPECT_EQ(ErrorOf([&] { httpsOnly.DownloadTextContent(server->Url("/qra/qra.inf")); }).left(6), "Adresa");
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
        // Gives the worker time to start the stalled download before the object is destroyed.
        QThread::msleep(300);
    }
    // Delivers any report queued before the destruction. None may arrive.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    // Destruction must end the stalled download well before any low-speed limit would.
    EXPECT_LT(timer.elapsed(), 10000);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
