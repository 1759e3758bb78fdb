#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace kelvarin::test {

inline constexpr auto kUser = "anna";
inline constexpr auto kPassword = "Segreto-123";

// A free port on 127.0.0.1 for a server the test starts.
inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline bool waitForPort(quint16 port, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (s.waitForConnected(200))
            return true;
        QTest::qWait(100);
    }
    return false;
}

// A CalDAV server of Debian run by the test: Radicale with an htpasswd
// login, or Xandikos; storage in a temporary folder, 127.0.0.1 only.
class DavServer
{
public:
    enum Kind { Radicale, Xandikos };

    explicit DavServer(Kind kind) : m_kind(kind) {}
    ~DavServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // port 0: the port of the last start (started again after stop(): the
    // same port and storage), else a free one.
    bool start(quint16 port = 0)
    {
        if (port)
            m_port = port;
        else if (m_port == 0)
            m_port = freePort();
        const QString root = m_dir.path();
        if (m_kind == Radicale) {
            QProcess htpasswd;
            htpasswd.start(u"htpasswd"_qs, {u"-cbB"_qs, root + u"/users"_qs,
                                            QString::fromLatin1(kUser),
                                            QString::fromLatin1(kPassword)});
            if (!htpasswd.waitForFinished(10000) || htpasswd.exitCode() != 0)
                return false;
            QFile config(root + u"/config"_qs);
            if (!config.open(QIODevice::WriteOnly))
                return false;
            config.write(QStringLiteral("[server]\nhosts = 127.0.0.1:%1\n"
                                        "[auth]\ntype = htpasswd\nhtpasswd_filename = %2/users\n"
                                        "htpasswd_encryption = bcrypt\n"
                                        "[storage]\nfilesystem_folder = %2/collections\n"
                                        "[logging]\nlevel = warning\n")
                             .arg(m_port)
                             .arg(root)
                             .toUtf8());
            config.close();
            m_process.start(u"/usr/bin/python3"_qs,
                            {u"-m"_qs, u"radicale"_qs, u"--config"_qs, root + u"/config"_qs});
        } else {
            m_process.start(u"/usr/bin/python3"_qs,
                            {u"-m"_qs, u"xandikos.web"_qs, u"--defaults"_qs, u"-d"_qs,
                             root + u"/dav"_qs, u"-l"_qs, u"127.0.0.1"_qs, u"-p"_qs,
                             QString::number(m_port)});
        }
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        return m_process.waitForStarted(10000) && waitForPort(m_port, 30000);
    }

    // Killed, as a server that goes away in the middle of a request.
    void stop()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port)); }
    quint16 port() const { return m_port; }
    QByteArray log() { return m_process.readAll(); }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace kelvarin::test
