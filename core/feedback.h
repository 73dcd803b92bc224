#pragma once

#include "core/qmltypes.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkReply;

// Problem reports from the operator to the maker: validates the form, attaches a run log (its
// tail when large), uploads one multipart POST and turns the answer into a sentence.
class Feedback : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(State state READ state NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString endpoint READ endpoint CONSTANT)

public:
    enum State { Idle = 0, Sending = 1, Sent = 2, Failed = 3 };
    Q_ENUM(State)
    enum LogPick { NoLog = 0, ThisSession = 1, PrevSession = 2 };
    Q_ENUM(LogPick)

    // Where reports go unless ZOMO_FEEDBACK_API names an acceptable address.
    static constexpr const char *standardEndpoint = "https://feedback.zomo.app/api/feedback";
    static constexpr int messageLimit = 2000;
    static constexpr int transferTimeoutMs = 30000;
    // The server refuses logs above 15 MiB; a larger log is sent as its tail.
    static constexpr qint64 logWholeLimitBytes = 15728640;
    static constexpr qint64 logTailBytes = 15724544;

    explicit Feedback(QObject *parent = nullptr);
    ~Feedback() override;

    State state() const { return m_state; }
    QString status() const { return m_status; }
    QString endpoint() const;

    Q_INVOKABLE void send(const QString &name, const QString &email, const QString &message,
                          int logPick);
    Q_INVOKABLE QString logPath(int logPick) const;
    Q_INVOKABLE int logKb(int logPick) const;
    Q_INVOKABLE void revealLog(int logPick) const;
    Q_INVOKABLE QString savedName() const;
    Q_INVOKABLE QString savedEmail() const;
    Q_INVOKABLE void reset();
    Q_INVOKABLE int messageBudget() const;

    static QString reportSignature();
    // The bytes to upload for a log: the whole file, or a header and its tail from a line
    // start. Empty when the file cannot be read.
    static QByteArray readLogForUpload(const QString &path, bool *truncated = nullptr,
                                       qint64 *fullSize = nullptr);
    // The operator's sentence for a refusal code of the server.
    static QString errorSentence(const QString &code);

signals:
    void changed();
    void result(bool ok, const QString &message);

private:
    static void addFormField(QHttpMultiPart *multi, const QString &field, const QString &text);
    void setOutcome(State state, const QString &status);
    void handleReply(QNetworkReply *reply, const QString &name, const QString &email);

    State m_state = Idle;
    QString m_status;
    bool m_sendingLog = false;
    QNetworkAccessManager *m_net = nullptr;
};
