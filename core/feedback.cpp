#include "core/feedback.h"
#include "core/runlog.h"
#include "core/version.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSettings>
#include <QSysInfo>
#include <QUrl>

ZM_QML_TYPE(Feedback);

namespace
{

constexpr int nameMaxChars = 80;
constexpr int emailMaxChars = 120;
constexpr int messageMinChars = 10;

QSettings identitySettings()
{
    return QSettings(QStringLiteral("ZOMO"), QStringLiteral("Feedback"));
}

bool isLoopbackHost(const QString &host)
{
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") ||
           host == QLatin1String("::1");
}

// A header parameter cannot carry quotes or line breaks; our log names never have them, but a
// renamed file must not be able to bend the part's headers.
QString headerSafe(QString text)
{
    for (QChar &c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char('_');
    }
    return text;
}

} // namespace

Feedback::Feedback(QObject *parent) : QObject(parent), m_net(new QNetworkAccessManager(this)) {}

Feedback::~Feedback() = default;

QString Feedback::endpoint() const
{
    const QByteArray raw = qgetenv("ZOMO_FEEDBACK_API");
    if (raw.isEmpty())
        return QString::fromLatin1(standardEndpoint);
    const QUrl url(QString::fromUtf8(raw), QUrl::TolerantMode);
    const QString host = url.host(QUrl::FullyDecoded);
    const QString scheme = url.scheme();
    const bool accepted = url.isValid() && !host.isEmpty() &&
                          (scheme == QLatin1String("https") ||
                           (scheme == QLatin1String("http") && isLoopbackHost(host)));
    if (accepted)
        return url.toString();
    qWarning("[feedback] ZOMO_FEEDBACK_API=%s rejected (https, or http on loopback, is required) "
             "- the report goes to the standard address",
             raw.constData());
    return QString::fromLatin1(standardEndpoint);
}

QString Feedback::reportSignature()
{
    return QStringLiteral("\n\n\u2014 ZOMO %1 \u00B7 %2")
        .arg(QString::fromUtf8(zmVersionText), QSysInfo::prettyProductName());
}

int Feedback::messageBudget() const
{
    return messageLimit - int(reportSignature().size());
}

QString Feedback::logPath(int logPick) const
{
    const QString thisLog = sessionLogPath();
    if (thisLog.isEmpty())
        return QString();
    QString path;
    if (logPick == ThisSession)
        path = thisLog;
    else if (logPick == PrevSession)
        path = previousSessionLog(QFileInfo(thisLog).absolutePath(), thisLog);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return QString();
    return path;
}

int Feedback::logKb(int logPick) const
{
    const QString path = logPath(logPick);
    if (path.isEmpty())
        return -1;
    return int(QFileInfo(path).size() / 1024);
}

void Feedback::revealLog(int logPick) const
{
    const QString path = logPath(logPick);
    if (path.isEmpty())
        return;
    // File managers cannot be asked to select a file portably; opening its folder is the
    // nearest. The folder goes as one argument, never through a shell.
    QProcess::startDetached(QStringLiteral("xdg-open"), {QFileInfo(path).absolutePath()});
}

QString Feedback::savedName() const
{
    return identitySettings().value(QStringLiteral("name")).toString();
}

QString Feedback::savedEmail() const
{
    return identitySettings().value(QStringLiteral("email")).toString();
}

void Feedback::reset()
{
    m_state = Idle;
    m_status.clear();
    emit changed();
}

void Feedback::setOutcome(State state, const QString &status)
{
    m_state = state;
    m_status = status;
    emit changed();
}

QString Feedback::errorSentence(const QString &code)
{
    if (code == QLatin1String("rate"))
        return QStringLiteral("Too many reports from this connection \u2014 try again in an hour.");
    if (code == QLatin1String("message"))
        return QStringLiteral(
            "The description is too short or too long (10\u20132000 characters).");
    if (code == QLatin1String("name"))
        return QStringLiteral("The name is missing or too long.");
    if (code == QLatin1String("email"))
        return QStringLiteral("That email address was rejected.");
    if (code == QLatin1String("log-size"))
        return QStringLiteral("The log is larger than 15 MB.");
    if (code == QLatin1String("log-type"))
        return QStringLiteral("Only .log / .txt / .zip files are accepted.");
    if (code == QLatin1String("log-storage"))
        return QStringLiteral("The server can't store logs right now \u2014 send the report "
                              "without the log, or try later.");
    if (!code.isEmpty())
        return code;
    return QStringLiteral("The server rejected the report.");
}

QByteArray Feedback::readLogForUpload(const QString &path, bool *truncated, qint64 *fullSize)
{
    if (truncated)
        *truncated = false;
    if (fullSize)
        *fullSize = 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    const qint64 size = file.size();
    if (fullSize)
        *fullSize = size;
    // This run's log keeps growing while we read it: never read past the size noted here, so
    // the upload stays within the server's limit.
    if (size <= logWholeLimitBytes)
        return file.read(size);

    if (truncated)
        *truncated = true;
    const qint64 start = size - logTailBytes;
    if (!file.seek(start))
        return QByteArray();
    const QByteArray partial = file.readLine(logTailBytes + 1);
    const qint64 remaining = size - start - partial.size();
    QByteArray out = QByteArrayLiteral("[ZOMO] log truncated: sending the LAST 15 MB of ") +
                     QByteArray::number(size / 1048576) +
                     QByteArrayLiteral(" MB (the failure is at the tail).\n");
    if (remaining > 0)
        out += file.read(remaining);
    return out;
}

void Feedback::addFormField(QHttpMultiPart *multi, const QString &field, const QString &text)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"").arg(field));
    part.setBody(text.toUtf8());
    multi->append(part);
}

void Feedback::send(const QString &name, const QString &email, const QString &message, int logPick)
{
    if (m_state == Sending)
        return;
    const QString trimmedName = name.trimmed();
    const QString trimmedEmail = email.trimmed();
    QString text = message.trimmed();

    if (trimmedName.isEmpty() || trimmedName.size() > nameMaxChars) {
        setOutcome(Failed, QStringLiteral("Enter your name (up to 80 characters)."));
        return;
    }
    if (!trimmedEmail.isEmpty() &&
        (trimmedEmail.size() > emailMaxChars || !trimmedEmail.contains(QLatin1Char('@')) ||
         !trimmedEmail.contains(QLatin1Char('.')))) {
        setOutcome(Failed, QStringLiteral("That email address doesn't look valid."));
        return;
    }
    if (text.size() < messageMinChars) {
        setOutcome(Failed, QStringLiteral("Describe what happened \u2014 at least 10 characters."));
        return;
    }

    const QString signature = reportSignature();
    if (text.size() + signature.size() > messageLimit) {
        qsizetype keep = messageLimit - signature.size();
        // Never leave half of a surrogate pair at the cut.
        if (keep > 0 && text.at(keep - 1).isHighSurrogate())
            --keep;
        text.truncate(keep);
    }
    text += signature;

    QByteArray logBytes;
    QString logName;
    if (logPick == ThisSession || logPick == PrevSession) {
        const QString path = logPath(logPick);
        if (path.isEmpty()) {
            setOutcome(Failed, QStringLiteral("That log file doesn't exist yet."));
            return;
        }
        bool cut = false;
        qint64 fullSize = 0;
        logBytes = readLogForUpload(path, &cut, &fullSize);
        if (logBytes.isEmpty()) {
            setOutcome(Failed, QStringLiteral("Could not read the log file."));
            return;
        }
        if (cut) {
            qInfo("[feedback] log \"%s\" truncated %lld -> %lld", qUtf8Printable(path),
                  static_cast<long long>(fullSize), static_cast<long long>(logBytes.size()));
        }
        logName = QFileInfo(path).fileName();
    }

    // The reply owns the body and releases it with itself.
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    addFormField(multi, QStringLiteral("name"), trimmedName);
    addFormField(multi, QStringLiteral("email"), trimmedEmail);
    addFormField(multi, QStringLiteral("message"), text);
    m_sendingLog = !logBytes.isEmpty();
    if (m_sendingLog) {
        QHttpPart part;
        part.setHeader(
            QNetworkRequest::ContentDispositionHeader,
            QStringLiteral("form-data; name=\"log\"; filename=\"%1\"").arg(headerSafe(logName)));
        part.setHeader(QNetworkRequest::ContentTypeHeader,
                       QStringLiteral("text/plain; charset=utf-8"));
        part.setBody(logBytes);
        multi->append(part);
    }

    setOutcome(Sending,
               m_sendingLog ? QStringLiteral("Sending\u2026 0%") : QStringLiteral("Sending\u2026"));

    QNetworkRequest request{QUrl(endpoint())};
    request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply *reply = m_net->post(request, multi);
    multi->setParent(reply);

    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        if (m_state != Sending || !m_sendingLog || total <= 0)
            return;
        m_status = QStringLiteral("Sending\u2026 %1%").arg(sent * 100 / total);
        emit changed();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, trimmedName, trimmedEmail] {
        handleReply(reply, trimmedName, trimmedEmail);
    });
}

void Feedback::handleReply(QNetworkReply *reply, const QString &name, const QString &email)
{
    reply->deleteLater();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    const QString code = answer.value(QStringLiteral("error")).toString();

    if (reply->error() != QNetworkReply::NoError && code.isEmpty()) {
        setOutcome(Failed,
                   QStringLiteral("Cannot reach the ZOMO server. Check the internet connection."));
        emit result(false, m_status);
        return;
    }
    if (code.isEmpty() && answer.value(QStringLiteral("ok")).toBool()) {
        QSettings settings = identitySettings();
        settings.setValue(QStringLiteral("name"), name);
        settings.setValue(QStringLiteral("email"), email);
        settings.sync();
        setOutcome(Sent, email.isEmpty()
                             ? QStringLiteral("Thank you \u2014 the report reached us.")
                             : QStringLiteral("Thank you \u2014 the report reached us. We'll "
                                              "reply to %1.")
                                   .arg(email));
        emit result(true, m_status);
        return;
    }
    setOutcome(Failed, errorSentence(code));
    emit result(false, m_status);
}
