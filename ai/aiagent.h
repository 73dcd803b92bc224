#pragma once

#include "core/qmltypes.h"

#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class AiTimer;
class AiTimerSource;
class QNetworkAccessManager;
class QNetworkReply;

// The assistant's client of the model messages API: keeps one conversation, posts it, turns the
// reply into chat text and tool calls, collects the interface's answers and posts them back, and
// closes a turn whose calls are not answered in time. One request at a time, on the GUI thread.
class AiAgent : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY apiKeyChanged)
    Q_PROPERTY(QString model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool awaitingOperator READ awaitingOperator NOTIFY awaitingOperatorChanged)

public:
    explicit AiAgent(QObject *parent = nullptr);
    // `timers` (not owned) makes the answer timer; tests pass a fake clock.
    AiAgent(AiTimerSource *timers, QObject *parent);
    ~AiAgent() override;

    QString apiKey() const { return m_apiKey; }
    void setApiKey(const QString &key);
    QString model() const { return m_model; }
    void setModel(const QString &model);
    bool busy() const { return m_busy; }
    bool awaitingOperator() const { return m_awaitingOperator; }

    // Where requests go: https, or plain http to a loopback address only, so the key never
    // travels in clear. False (and unchanged) for anything else.
    bool setApiBase(const QUrl &base);
    QUrl apiBase() const { return m_apiBase; }
    void setTransferTimeout(int ms) { m_transferTimeoutMs = ms; }
    void setSslConfiguration(const QSslConfiguration &config) { m_ssl = config; }

    QJsonArray messages() const { return m_messages; }
    QStringList pendingToolIds() const { return m_pendingToolIds; }
    int answerWindowMs() const;  // the running answer window; 0 when stopped

    Q_INVOKABLE void setTools(const QString &toolsJson);
    Q_INVOKABLE void setSystemPrompt(const QString &s);
    Q_INVOKABLE void send(const QString &userText);
    Q_INVOKABLE void sendWithAttachments(const QString &userText, const QStringList &filePaths);
    Q_INVOKABLE void toolResult(const QString &id, const QString &resultJson);
    Q_INVOKABLE void reset();
    Q_INVOKABLE void awaitOperator(bool on);

signals:
    void apiKeyChanged();
    void modelChanged();
    void busyChanged();
    void awaitingOperatorChanged();
    void assistantMessage(const QString &text);
    void toolCall(const QString &id, const QString &name, const QString &argsJson);
    void errorOccurred(const QString &message);

private:
    bool refuseSend();
    void startTurn();
    void postMessages();
    void onReplyFinished(QNetworkReply *reply, int generation);
    void handleResponse(const QByteArray &body);
    void closeUnansweredToolCalls();
    void endTurn();
    QString withoutKey(QString text) const;

    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_currentReply;
    int m_requestGeneration = 0;
    QString m_apiKey;
    QString m_model = QStringLiteral("claude-sonnet-4-6");
    QString m_systemPrompt;
    QJsonArray m_tools;
    QJsonArray m_messages;
    QStringList m_pendingToolIds;
    QJsonArray m_collectedResults;
    bool m_busy = false;
    bool m_awaitingOperator = false;
    std::unique_ptr<AiTimerSource> m_ownTimers;
    std::unique_ptr<AiTimer> m_answerTimer;
    QUrl m_apiBase = QUrl(QStringLiteral("https://api.anthropic.com"));
    int m_transferTimeoutMs = 120000;
    QSslConfiguration m_ssl = QSslConfiguration::defaultConfiguration();
};
