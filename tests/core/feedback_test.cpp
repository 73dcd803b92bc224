#include "core/feedback.h"
#include "core/runlog.h"
#include "core/version.h"
#include "tests/core/loopbackhttpserver.h"
#include "tests/core/testapp.h"

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace
{

const QString nameSentence = QStringLiteral("Enter your name (up to 80 characters).");
const QString emailSentence = QStringLiteral("That email address doesn't look valid.");
const QString messageSentence =
    QStringLiteral("Describe what happened \u2014 at least 10 characters.");
const QString unreachableSentence =
    QStringLiteral("Cannot reach the ZOMO server. Check the internet connection.");
const QString sendingPlain = QStringLiteral("Sending\u2026");

// Collects the process's messages while alive.
class MessageCapture
{
public:
    MessageCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &msg) { s_lines << msg; });
    }
    ~MessageCapture() { qInstallMessageHandler(m_previous); }
    const QStringList &lines() const { return s_lines; }

private:
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

struct Part {
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
};

QList<Part> parseMultipart(const LoopbackHttpServer::Request &request)
{
    const QRegularExpression re(QStringLiteral("boundary=\"?([^\";]+)\"?"));
    const QRegularExpressionMatch m =
        re.match(QString::fromLatin1(request.headers.value("content-type")));
    if (!m.hasMatch())
        return {};
    const QByteArray delimiter = "--" + m.captured(1).toLatin1();
    const QByteArray &body = request.body;
    QList<Part> parts;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        const qsizetype start = pos + delimiter.size();
        if (body.mid(start, 2) == "--")
            break;
        const qsizetype next = body.indexOf("\r\n" + delimiter, start);
        if (next < 0)
            return {};
        const QByteArray raw = body.mid(start + 2, next - start - 2);
        const qsizetype headEnd = raw.indexOf("\r\n\r\n");
        Part part;
        for (const QByteArray &line : raw.left(headEnd).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                part.headers.insert(line.left(colon).trimmed().toLower(),
                                    line.mid(colon + 1).trimmed());
        }
        part.body = raw.mid(headEnd + 4);
        parts.append(part);
        pos = next + 2;
    }
    return parts;
}

// A port on which nothing listens.
QString refusedUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/api/feedback").arg(port);
}

// Lines of 100 bytes, numbered, so a cut can be checked against line starts.
void writeLog(const QString &path, qint64 size)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray block;
    for (int i = 0; block.size() < (1 << 20); ++i) {
        QByteArray line = "12:00:00 [INFO] line " + QByteArray::number(i) + ' ';
        line += QByteArray(99 - line.size(), 'x') + '\n';
        block += line;
    }
    qint64 written = 0;
    while (written < size) {
        const qint64 n = qMin<qint64>(block.size(), size - written);
        ASSERT_EQ(f.write(block.constData(), n), n);
        written += n;
    }
}

class FeedbackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureTestApp();
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        ASSERT_TRUE(m_tmp.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           m_tmp.filePath(QStringLiteral("config")));
        m_savedApi = qgetenv("ZOMO_FEEDBACK_API");
        m_hadApi = qEnvironmentVariableIsSet("ZOMO_FEEDBACK_API");
        setApi(refusedUrl());
        m_savedLog = sessionLogPath();
        m_logDir = m_tmp.filePath(QStringLiteral("LOG"));
        QDir().mkpath(m_logDir);
        m_thisLog = m_logDir + QStringLiteral("/zomo-0002_2026-01-02_10-00-00.log");
        writeLog(m_thisLog, 5 * 1024 + 10);
        setSessionLogPath(m_thisLog);
    }

    void TearDown() override
    {
        // Other tests of this binary find the user's settings where Qt keeps them by default.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        setSessionLogPath(m_savedLog);
        if (m_hadApi)
            qputenv("ZOMO_FEEDBACK_API", m_savedApi);
        else
            qunsetenv("ZOMO_FEEDBACK_API");
    }

    static void setApi(const QString &url) { qputenv("ZOMO_FEEDBACK_API", url.toUtf8()); }

    QTemporaryDir m_tmp;
    QString m_logDir;
    QString m_thisLog;
    QString m_savedLog;
    QByteArray m_savedApi;
    bool m_hadApi = false;
};

TEST_F(FeedbackTest, ValidatesTheFormBeforeSending)
{
    struct Case {
        QString name, email, message;
        Feedback::State state;
        QString status;
    };
    const QString okMessage = QStringLiteral("The output froze after the cue.");
    const QString longEmail = QString(110, QLatin1Char('a')) + QStringLiteral("@example.com");
    const Case cases[] = {
        {QStringLiteral("  ") + QString(81, QLatin1Char('n')) + QStringLiteral(" "),
         {},
         okMessage,
         Feedback::Failed,
         nameSentence},
        {QStringLiteral(" ") + QString(80, QLatin1Char('n')) + QStringLiteral(" "),
         {},
         okMessage,
         Feedback::Sending,
         sendingPlain},
        {QStringLiteral("   "), {}, okMessage, Feedback::Failed, nameSentence},
        {QStringLiteral("Ana"), QStringLiteral("ana@example"), okMessage, Feedback::Failed,
         emailSentence},
        {QStringLiteral("Ana"), QStringLiteral("ana.example.com"), okMessage, Feedback::Failed,
         emailSentence},
        {QStringLiteral("Ana"), longEmail, okMessage, Feedback::Failed, emailSentence},
        {QStringLiteral("Ana"), QStringLiteral("    "), okMessage, Feedback::Sending, sendingPlain},
        {QStringLiteral("Ana"),
         {},
         QStringLiteral("   123456789 \n "),
         Feedback::Failed,
         messageSentence},
        {QStringLiteral("Ana"), {}, QStringLiteral("1234567890"), Feedback::Sending, sendingPlain},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status.toStdString() + " / " + std::to_string(c.name.size()) + " / " +
                     c.email.toStdString());
        Feedback fb;
        QSignalSpy changed(&fb, &Feedback::changed);
        QSignalSpy result(&fb, &Feedback::result);
        fb.send(c.name, c.email, c.message, Feedback::NoLog);
        EXPECT_EQ(fb.state(), c.state);
        EXPECT_EQ(fb.status(), c.status);
        EXPECT_EQ(changed.count(), 1);
        if (c.state == Feedback::Sending)
            EXPECT_TRUE(result.wait(10000));
        else
            EXPECT_EQ(result.count(), 0);
    }
}

TEST_F(FeedbackTest, SendWhileSendingChangesNothing)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    setApi(server.url(QStringLiteral("/api/feedback")));
    Feedback fb;
    QSignalSpy result(&fb, &Feedback::result);
    fb.send(QStringLiteral("Ana"), {}, QStringLiteral("First report text"), Feedback::NoLog);
    ASSERT_EQ(fb.state(), Feedback::Sending);

    QSignalSpy changed(&fb, &Feedback::changed);
    fb.send(QString(), QStringLiteral("bad"), QStringLiteral("x"), Feedback::PrevSession);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(fb.state(), Feedback::Sending);
    EXPECT_EQ(fb.status(), sendingPlain);

    ASSERT_TRUE(result.wait(10000));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(FeedbackTest, PostsTheReportAsOrderedMultipartParts)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    setApi(server.url(QStringLiteral("/api/feedback")));
    Feedback fb;
    QSignalSpy result(&fb, &Feedback::result);
    const QString longMessage = QString(Feedback::messageLimit, QLatin1Char('m'));
    fb.send(QStringLiteral("  Ana Lima "), QStringLiteral(" ana@example.com "),
            QStringLiteral("\n ") + longMessage + QStringLiteral("  "), Feedback::ThisSession);
    EXPECT_EQ(fb.status(), QStringLiteral("Sending\u2026 0%"));
    ASSERT_TRUE(result.wait(10000));

    ASSERT_EQ(server.requests().size(), 1);
    const LoopbackHttpServer::Request &request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/feedback");
    EXPECT_TRUE(request.headers.value("content-type").startsWith("multipart/form-data"));

    const QList<Part> parts = parseMultipart(request);
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[0].headers.value("content-disposition"), "form-data; name=\"name\"");
    EXPECT_FALSE(parts[0].headers.contains("content-type"));
    EXPECT_EQ(parts[0].body, "Ana Lima");
    EXPECT_EQ(parts[1].headers.value("content-disposition"), "form-data; name=\"email\"");
    EXPECT_EQ(parts[1].body, "ana@example.com");
    EXPECT_EQ(parts[2].headers.value("content-disposition"), "form-data; name=\"message\"");
    const QString sentMessage = QString::fromUtf8(parts[2].body);
    EXPECT_EQ(sentMessage.size(), Feedback::messageLimit);
    EXPECT_EQ(sentMessage, longMessage.left(fb.messageBudget()) + Feedback::reportSignature());
    EXPECT_EQ(parts[3].headers.value("content-disposition"),
              "form-data; name=\"log\"; filename=\"zomo-0002_2026-01-02_10-00-00.log\"");
    EXPECT_EQ(parts[3].headers.value("content-type"), "text/plain; charset=utf-8");
    QFile log(m_thisLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(parts[3].body, log.readAll());
}

TEST_F(FeedbackTest, SignatureNamesVersionAndSystem)
{
    const QString expected = QStringLiteral("\n\n\u2014 ZOMO ") + QString::fromUtf8(zmVersionText) +
                             QStringLiteral(" \u00B7 ") + QSysInfo::prettyProductName();
    EXPECT_EQ(Feedback::reportSignature(), expected);
    EXPECT_EQ(Feedback().messageBudget(), 2000 - expected.size());
}

TEST_F(FeedbackTest, TurnsTheAnswerIntoAnOutcome)
{
    struct Case {
        int httpStatus;
        QByteArray body;
        QString email;
        Feedback::State state;
        QString status;
    };
    const Case cases[] = {
        {200, "{\"ok\":true}", QStringLiteral("ana@example.com"), Feedback::Sent,
         QStringLiteral("Thank you \u2014 the report reached us. We'll reply to ana@example.com.")},
        {200, "{\"ok\":true}", QString(), Feedback::Sent,
         QStringLiteral("Thank you \u2014 the report reached us.")},
        {429, "{\"error\":\"rate\"}", QString(), Feedback::Failed,
         QStringLiteral("Too many reports from this connection \u2014 try again in an hour.")},
        {200, "{\"ok\":true,\"error\":\"rate\"}", QString(), Feedback::Failed,
         QStringLiteral("Too many reports from this connection \u2014 try again in an hour.")},
        {400, "{\"error\":\"message\"}", QString(), Feedback::Failed,
         QStringLiteral("The description is too short or too long (10\u20132000 characters).")},
        {400, "{\"error\":\"name\"}", QString(), Feedback::Failed,
         QStringLiteral("The name is missing or too long.")},
        {400, "{\"error\":\"email\"}", QString(), Feedback::Failed,
         QStringLiteral("That email address was rejected.")},
        {400, "{\"error\":\"log-size\"}", QString(), Feedback::Failed,
         QStringLiteral("The log is larger than 15 MB.")},
        {400, "{\"error\":\"log-type\"}", QString(), Feedback::Failed,
         QStringLiteral("Only .log / .txt / .zip files are accepted.")},
        {503, "{\"error\":\"log-storage\"}", QString(), Feedback::Failed,
         QStringLiteral("The server can't store logs right now \u2014 send the report without the "
                        "log, or try later.")},
        {400, "{\"error\":\"Rate\"}", QString(), Feedback::Failed, QStringLiteral("Rate")},
        {400, "{\"error\":\"spam-suspected\"}", QString(), Feedback::Failed,
         QStringLiteral("spam-suspected")},
        {200, "{}", QString(), Feedback::Failed, QStringLiteral("The server rejected the report.")},
        {200, "{\"ok\":false}", QString(), Feedback::Failed,
         QStringLiteral("The server rejected the report.")},
        {200, "not json", QString(), Feedback::Failed,
         QStringLiteral("The server rejected the report.")},
        {500, "Internal error", QString(), Feedback::Failed, unreachableSentence},
    };
    LoopbackHttpServer server;
    ASSERT_TRUE(server.isListening());
    setApi(server.url(QStringLiteral("/api/feedback")));
    for (const Case &c : cases) {
        SCOPED_TRACE(QByteArray::number(c.httpStatus).toStdString() + " " + c.body.toStdString());
        QSettings(QStringLiteral("ZOMO"), QStringLiteral("Feedback")).clear();
        server.setAnswer(c.httpStatus, c.body);
        Feedback fb;
        QSignalSpy changed(&fb, &Feedback::changed);
        QSignalSpy result(&fb, &Feedback::result);
        fb.send(QStringLiteral(" Ana "), c.email, QStringLiteral("The output froze."),
                Feedback::NoLog);
        ASSERT_TRUE(result.wait(10000));
        ASSERT_EQ(result.count(), 1);
        EXPECT_EQ(fb.state(), c.state);
        EXPECT_EQ(fb.status(), c.status);
        EXPECT_EQ(result.first().at(0).toBool(), c.state == Feedback::Sent);
        EXPECT_EQ(result.first().at(1).toString(), c.status);
        EXPECT_EQ(changed.count(), 2); // Sending, then the outcome
        const bool saved = c.state == Feedback::Sent;
        EXPECT_EQ(fb.savedName(), saved ? QStringLiteral("Ana") : QString());
        EXPECT_EQ(fb.savedEmail(), saved ? c.email : QString());
    }
}

TEST_F(FeedbackTest, ClosedPortReadsAsUnreachable)
{
    Feedback fb;
    QSignalSpy result(&fb, &Feedback::result);
    fb.send(QStringLiteral("Ana"), {}, QStringLiteral("The output froze."), Feedback::NoLog);
    ASSERT_TRUE(result.wait(10000));
    EXPECT_EQ(fb.state(), Feedback::Failed);
    EXPECT_EQ(fb.status(), unreachableSentence);
    EXPECT_FALSE(result.first().at(0).toBool());
}

TEST_F(FeedbackTest, ResetDuringSendingLetsTheRequestFinish)
{
    LoopbackHttpServer server;
    setApi(server.url(QStringLiteral("/api/feedback")));
    Feedback fb;
    QSignalSpy result(&fb, &Feedback::result);
    fb.send(QStringLiteral("Ana"), {}, QStringLiteral("The output froze."), Feedback::NoLog);
    fb.reset();
    EXPECT_EQ(fb.state(), Feedback::Idle);
    EXPECT_TRUE(fb.status().isEmpty());
    ASSERT_TRUE(result.wait(10000));
    EXPECT_EQ(fb.state(), Feedback::Sent);
}

TEST_F(FeedbackTest, LargeLogIsSentAsItsTailWithProgress)
{
    writeLog(m_thisLog, 20 * 1048576);
    LoopbackHttpServer server;
    setApi(server.url(QStringLiteral("/api/feedback")));
    Feedback fb;
    QStringList statuses;
    QObject::connect(&fb, &Feedback::changed, [&] { statuses << fb.status(); });
    QSignalSpy result(&fb, &Feedback::result);
    std::optional<MessageCapture> capture(std::in_place);
    fb.send(QStringLiteral("Ana"), {}, QStringLiteral("The output froze."), Feedback::ThisSession);
    const QStringList logged = capture->lines();
    capture.reset();
    ASSERT_TRUE(result.wait(20000));
    ASSERT_EQ(fb.state(), Feedback::Sent);

    const QList<Part> parts = parseMultipart(server.requests().value(0));
    ASSERT_EQ(parts.size(), 4);
    const qint64 sentSize = parts[3].body.size();
    EXPECT_EQ(logged, QStringList{QStringLiteral("[feedback] log \"%1\" truncated 20971520 -> %2")
                                      .arg(m_thisLog)
                                      .arg(sentSize)});

    // Every status between the start and the outcome is a rising percentage.
    ASSERT_GE(statuses.size(), 3);
    EXPECT_EQ(statuses.first(), QStringLiteral("Sending\u2026 0%"));
    const QRegularExpression percent(QStringLiteral("^Sending\u2026 (\\d+)%$"));
    int last = 0;
    for (qsizetype i = 1; i + 1 < statuses.size(); ++i) {
        const QRegularExpressionMatch m = percent.match(statuses[i]);
        ASSERT_TRUE(m.hasMatch()) << statuses[i].toStdString();
        EXPECT_GE(m.captured(1).toInt(), last);
        last = m.captured(1).toInt();
    }
    EXPECT_LE(last, 100);
}

TEST_F(FeedbackTest, ReadsTheTailOfALargeLogFromALineStart)
{
    const QString path = m_tmp.filePath(QStringLiteral("big.log"));
    writeLog(path, 20 * 1048576);
    bool truncated = false;
    qint64 fullSize = 0;
    const QByteArray sent = Feedback::readLogForUpload(path, &truncated, &fullSize);
    EXPECT_TRUE(truncated);
    EXPECT_EQ(fullSize, 20 * 1048576);

    const QByteArray header =
        "[ZOMO] log truncated: sending the LAST 15 MB of 20 MB (the failure is at the tail).\n";
    ASSERT_TRUE(sent.startsWith(header));
    const QByteArray tail = sent.mid(header.size());
    EXPECT_LE(tail.size(), Feedback::logTailBytes);
    EXPECT_GT(tail.size(), Feedback::logTailBytes - 100); // at most one partial line dropped

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    EXPECT_TRUE(whole.endsWith(tail));
    EXPECT_EQ(whole.at(whole.size() - tail.size() - 1), '\n');
    EXPECT_TRUE(tail.startsWith("12:00:00 [INFO] line "));
}

TEST_F(FeedbackTest, LogsUpToTheLimitAreSentWhole)
{
    struct Case {
        qint64 size;
        bool truncated;
    };
    for (const Case c : {Case{Feedback::logWholeLimitBytes, false},
                         Case{Feedback::logWholeLimitBytes + 1, true}}) {
        SCOPED_TRACE(c.size);
        const QString path = m_tmp.filePath(QStringLiteral("edge.log"));
        writeLog(path, c.size);
        bool truncated = !c.truncated;
        const QByteArray sent = Feedback::readLogForUpload(path, &truncated);
        EXPECT_EQ(truncated, c.truncated);
        if (c.truncated)
            EXPECT_TRUE(sent.startsWith("[ZOMO] log truncated: sending the LAST 15 MB of 15 MB"));
        else
            EXPECT_EQ(sent.size(), c.size);
    }
    EXPECT_TRUE(
        Feedback::readLogForUpload(m_tmp.filePath(QStringLiteral("missing.log"))).isEmpty());
}

TEST_F(FeedbackTest, EndpointAcceptsHttpsOrLoopbackHttp)
{
    const QString standard = QString::fromLatin1(Feedback::standardEndpoint);
    struct Case {
        std::optional<QByteArray> value;
        QString expected;
        bool warns;
    };
    const Case cases[] = {
        {std::nullopt, standard, false},
        {QByteArray(""), standard, false},
        {QByteArray("https://x"), QStringLiteral("https://x"), false},
        {QByteArray("https://reports.example.org/api/feedback"),
         QStringLiteral("https://reports.example.org/api/feedback"), false},
        {QByteArray("http://localhost:1234"), QStringLiteral("http://localhost:1234"), false},
        {QByteArray("http://127.0.0.1:8080/api/feedback"),
         QStringLiteral("http://127.0.0.1:8080/api/feedback"), false},
        {QByteArray("http://[::1]:8080/f"), QStringLiteral("http://[::1]:8080/f"), false},
        {QByteArray("http://example.com"), standard, true},
        {QByteArray("http://127.0.0.2/f"), standard, true},
        {QByteArray("ftp://localhost/f"), standard, true},
        {QByteArray("garbage"), standard, true},
        {QByteArray("https://"), standard, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)").toStdString());
        if (c.value)
            qputenv("ZOMO_FEEDBACK_API", *c.value);
        else
            qunsetenv("ZOMO_FEEDBACK_API");
        MessageCapture capture;
        EXPECT_EQ(Feedback().endpoint(), c.expected);
        if (c.warns) {
            EXPECT_EQ(capture.lines(),
                      QStringList{QStringLiteral("[feedback] ZOMO_FEEDBACK_API=%1 rejected (https, "
                                                 "or http on loopback, is required) - the report "
                                                 "goes to the standard address")
                                      .arg(QString::fromUtf8(*c.value))});
        } else {
            EXPECT_TRUE(capture.lines().isEmpty());
        }
    }
    EXPECT_TRUE(standard.startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(standard.endsWith(QStringLiteral("/api/feedback")));
}

TEST_F(FeedbackTest, PicksThisOrThePreviousRunLog)
{
    Feedback fb;
    // The very first run: only this run's log exists.
    EXPECT_EQ(fb.logPath(Feedback::ThisSession), m_thisLog);
    EXPECT_EQ(fb.logKb(Feedback::ThisSession), 5);
    EXPECT_EQ(fb.logPath(Feedback::PrevSession), QString());
    EXPECT_EQ(fb.logKb(Feedback::PrevSession), -1);
    EXPECT_EQ(fb.logPath(Feedback::NoLog), QString());
    EXPECT_EQ(fb.logKb(Feedback::NoLog), -1);
    EXPECT_EQ(fb.logPath(7), QString());

    QSignalSpy changed(&fb, &Feedback::changed);
    QSignalSpy result(&fb, &Feedback::result);
    fb.send(QStringLiteral("Ana"), {}, QStringLiteral("The output froze."), Feedback::PrevSession);
    EXPECT_EQ(fb.state(), Feedback::Failed);
    EXPECT_EQ(fb.status(), QStringLiteral("That log file doesn't exist yet."));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(result.count(), 0);

    const QString prev = m_logDir + QStringLiteral("/zomo-0001_2026-01-01_10-00-00.log");
    writeLog(prev, 3000);
    EXPECT_EQ(fb.logPath(Feedback::PrevSession), prev);
    EXPECT_EQ(fb.logKb(Feedback::PrevSession), 2);

    // An empty log cannot be attached.
    QFile(m_thisLog).resize(0);
    EXPECT_EQ(fb.logKb(Feedback::ThisSession), 0);
    fb.send(QStringLiteral("Ana"), {}, QStringLiteral("The output froze."), Feedback::ThisSession);
    EXPECT_EQ(fb.status(), QStringLiteral("Could not read the log file."));

    setSessionLogPath(QString());
    EXPECT_EQ(fb.logPath(Feedback::ThisSession), QString());
    EXPECT_EQ(fb.logKb(Feedback::PrevSession), -1);
}

TEST_F(FeedbackTest, RevealOpensTheLogFolderWithoutAShell)
{
    // A stand-in opener records its arguments; the folder name would misbehave in a shell.
    const QString binDir = m_tmp.filePath(QStringLiteral("bin"));
    const QString outDir = m_tmp.filePath(QStringLiteral("out"));
    QDir().mkpath(binDir);
    QDir().mkpath(outDir);
    const QString record = outDir + QStringLiteral("/args");
    QFile script(binDir + QStringLiteral("/xdg-open"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(
        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '%1.tmp'\nmv '%1.tmp' '%1'\n")
            .arg(record)
            .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString oddDir = m_tmp.filePath(QStringLiteral("show logs $(touch pwned); x"));
    QDir().mkpath(oddDir);
    const QString log = oddDir + QStringLiteral("/zomo-0001_2026-01-01_10-00-00.log");
    writeLog(log, 200);
    setSessionLogPath(log);

    const QByteArray savedPath = qgetenv("PATH");
    qputenv("PATH", binDir.toUtf8() + ':' + savedPath);
    QFileSystemWatcher watcher({outDir});
    QSignalSpy dirChanged(&watcher, &QFileSystemWatcher::directoryChanged);
    Feedback().revealLog(Feedback::PrevSession); // none: nothing starts
    Feedback().revealLog(Feedback::ThisSession);
    qputenv("PATH", savedPath);
    while (!QFile::exists(record) && dirChanged.wait(10000)) {
    }
    QFile out(record);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(out.readAll()), QStringLiteral("1\n") + oddDir + QLatin1Char('\n'));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));
}

} // namespace
