// qra-updatesim for tests: a test certificate authority made with openssl at
// test time, and the server started on loopback (component tests) or in the
// test network's lan namespace (net tests), stopped by its PID.
//
//   TTestCA ca("127.0.0.1");           // ca.CAFile() for TURLFileOptions
//   TUpdateServer server;
//   server.Start(QRA_UPDATESIM, {"--listen", "127.0.0.1", "--http-port", "0"}, ca);
//   server.Url("/empty");
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <signal.h>

class TTestCA {
public:
    // A CA and a server certificate for `address` (an IP address) signed by it.
    explicit TTestCA(const QString& address)
    {
        const QString d = FDir.path() + QLatin1Char('/');
        QFile ext(d + "ext.cnf");
        if (ext.open(QIODevice::WriteOnly)) ext.write("subjectAltName=IP:" + address.toUtf8() + "\n");
        ext.close();
        FOk = Run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "ca.key", "-out", d + "ca.pem",
                   "-days", "2", "-subj", "/CN=QRA test CA"}) &&
              Run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "server.key", "-out", d + "server.csr",
                   "-subj", "/CN=" + address}) &&
              Run({"x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key",
                   "-CAcreateserial", "-out", d + "server.pem", "-days", "2", "-extfile", d + "ext.cnf"});
    }
    bool Ok() const { return FOk; }
    QString CAFile() const { return FDir.filePath("ca.pem"); }
    QString CertFile() const { return FDir.filePath("server.pem"); }
    QString KeyFile() const { return FDir.filePath("server.key"); }

private:
    static bool Run(const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("openssl", args);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QTemporaryDir FDir;
    bool FOk = false;
};

class TUpdateServer {
public:
    ~TUpdateServer() { Stop(); }

    // Starts `program args` (with the CA's certificate and key when `ca` is
    // given), inside the namespace `netns` when not empty; waits for READY.
    bool Start(const QString& program, QStringList args, const TTestCA* ca = nullptr, const QString& netns = {},
               const QString& address = QStringLiteral("127.0.0.1"))
    {
        FAddress = address;
        args << "--listen" << address;
        if (ca) args << "--cert" << ca->CertFile() << "--key" << ca->KeyFile();
        if (!netns.isEmpty()) {
            args.prepend(program);
            args = QStringList{"netns", "exec", netns} + args;
            FProcess.start("ip", args);
        } else {
            FProcess.start(program, args);
        }
        FProcess.setReadChannel(QProcess::StandardOutput);
        if (!FProcess.waitForStarted(10000)) return false;
        while (!FProcess.canReadLine())
            if (!FProcess.waitForReadyRead(10000)) return false;
        const QList<QByteArray> words = FProcess.readLine().trimmed().split(' ');
        if (words.value(0) != "READY") return false;
        FHttpPort = words.value(1).toUShort();
        FHttpsPort = words.value(2).toUShort();
        return true;
    }
    void Stop()
    {
        if (FProcess.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(FProcess.processId()), SIGTERM);
        if (!FProcess.waitForFinished(5000)) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }
    QString Url(const QString& path, bool tls = false) const
    {
        return QStringLiteral("%1://%2:%3%4")
            .arg(tls ? "https" : "http", FAddress)
            .arg(tls ? FHttpsPort : FHttpPort)
            .arg(path);
    }
    QByteArray Requests() { return FRequests += FProcess.readAllStandardError(), FRequests; }

private:
    QProcess FProcess;
    QString FAddress;
    quint16 FHttpPort = 0;
    quint16 FHttpsPort = 0;
    QByteArray FRequests;
};
