#include "ai/aiagent.h"

#include "ai/attachmentblocks.h"
#include "ai/historytrim.h"
#include "ai/messagesreply.h"
#include "ai/qttimersource.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

ZM_QML_TYPE(AiAgent);

namespace
{
constexpr int answerWindow = 60000;
constexpr int operatorWindow = 900000;
const char timedOutAnswer[] = R"({"error":"the app did not answer this tool call in time"})";

QJsonObject toolResultBlock(const QString &id, const QString &content)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("tool_result")},
                       {QStringLiteral("tool_use_id"), id},
                       {QStringLiteral("content"), content}};
}
} // namespace

AiAgent::AiAgent(QObject *parent) : AiAgent(nullptr, parent) {}

AiAgent::AiAgent(AiTimerSource *timers, QObject *parent) : QObject(parent)
{
    if (!timers) {
        m_ownTimers = std::make_unique<QtTimerSource>();
        timers = m_ownTimers.get();
    }
    m_network = new QNetworkAccessManager(this);
    m_answerTimer = timers->makeTimer();
    m_answerTimer->onTimeout = [this] { closeUnansweredToolCalls(); };
}

AiAgent::~AiAgent()
{
    if (m_currentReply) {
        ++m_requestGeneration;
        m_currentReply->abort();
    }
}

void AiAgent::setApiKey(const QString &key)
{
    if (key == m_apiKey)
        return;
    m_apiKey = key;
    emit apiKeyChanged();
}

void AiAgent::setModel(const QString &model)
{
    if (model == m_model)
        return;
    m_model = model;
    emit modelChanged();
}

bool AiAgent::setApiBase(const QUrl &base)
{
    if (!base.isValid() || base.host().isEmpty())
        return false;
    const QString scheme = base.scheme();
    if (scheme == QLatin1String("http")) {
        const QHostAddress address(base.host());
        const bool loopback = base.host() == QLatin1String("localhost") || address.isLoopback();
        if (!loopback)
            return false;
    } else if (scheme != QLatin1String("https")) {
        return false;
    }
    m_apiBase = base;
    return true;
}

int AiAgent::answerWindowMs() const
{
    return m_answerTimer->isActive() ? m_answerTimer->interval() : 0;
}

void AiAgent::setTools(const QString &toolsJson)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(toolsJson.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        const QString why = error.error != QJsonParseError::NoError ? error.errorString()
                                                                    : QStringLiteral("not an array");
        qWarning("[ai] setTools: bad JSON: %s", qUtf8Printable(why));
        return;
    }
    m_tools = doc.array();
    qInfo("[ai] tools registered: %lld", static_cast<long long>(m_tools.size()));
}

void AiAgent::setSystemPrompt(const QString &s)
{
    m_systemPrompt = s;
}

bool AiAgent::refuseSend()
{
    if (m_busy) {
        qWarning("[ai] send ignored: busy");
        return true;
    }
    if (m_apiKey.isEmpty()) {
        emit errorOccurred(QStringLiteral("No API key set (AI ASSISTANT tab)."));
        return true;
    }
    return false;
}

void AiAgent::startTurn()
{
    if (!m_busy) {
        m_busy = true;
        emit busyChanged();
    }
    postMessages();
}

void AiAgent::send(const QString &userText)
{
    if (refuseSend())
        return;
    m_messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                  {QStringLiteral("content"), userText}});
    startTurn();
}

void AiAgent::sendWithAttachments(const QString &userText, const QStringList &filePaths)
{
    if (refuseSend())
        return;
    if (filePaths.isEmpty()) {
        send(userText);
        return;
    }
    m_messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                  {QStringLiteral("content"), attachmentBlocks(userText, filePaths)}});
    startTurn();
}

void AiAgent::toolResult(const QString &id, const QString &resultJson)
{
    if (!m_busy || !m_pendingToolIds.contains(id)) {
        qWarning("[ai] toolResult ignored (stale/reset): %s", qUtf8Printable(id));
        return;
    }
    m_collectedResults.append(toolResultBlock(id, resultJson));
    m_pendingToolIds.removeAll(id);
    if (!m_pendingToolIds.isEmpty()) {
        m_answerTimer->start(m_awaitingOperator ? operatorWindow : answerWindow);
        return;
    }
    m_answerTimer->stop();
    m_messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                  {QStringLiteral("content"), m_collectedResults}});
    m_collectedResults = QJsonArray();
    postMessages();
}

void AiAgent::reset()
{
    ++m_requestGeneration;
    if (m_currentReply) {
        QNetworkReply *reply = m_currentReply;
        m_currentReply = nullptr;
        reply->abort();
    }
    m_messages = QJsonArray();
    m_pendingToolIds.clear();
    m_collectedResults = QJsonArray();
    m_answerTimer->stop();
    if (m_awaitingOperator) {
        m_awaitingOperator = false;
        emit awaitingOperatorChanged();
    }
    if (m_busy) {
        m_busy = false;
        emit busyChanged();
    }
}

void AiAgent::awaitOperator(bool on)
{
    if (on == m_awaitingOperator)
        return;
    m_awaitingOperator = on;
    emit awaitingOperatorChanged();
    if (m_busy && !m_pendingToolIds.isEmpty())
        m_answerTimer->start(on ? operatorWindow : answerWindow);
}

void AiAgent::postMessages()
{
    bool cut = false;
    const qsizetype before = m_messages.size();
    m_messages = trimHistory(m_messages, &cut);
    if (cut)
        qInfo("[ai] history trimmed: %lld -> %lld messages", static_cast<long long>(before),
              static_cast<long long>(m_messages.size()));

    QJsonObject body{{QStringLiteral("model"), m_model},
                     {QStringLiteral("max_tokens"), 8192},
                     {QStringLiteral("messages"), m_messages}};
    if (!m_systemPrompt.isEmpty())
        body.insert(QStringLiteral("system"), m_systemPrompt);
    if (!m_tools.isEmpty())
        body.insert(QStringLiteral("tools"), m_tools);

    QUrl url = m_apiBase;
    url.setPath(QStringLiteral("/v1/messages"));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("x-api-key", m_apiKey.toUtf8());
    request.setRawHeader("anthropic-version", "2023-06-01");
    request.setTransferTimeout(m_transferTimeoutMs);
    if (url.scheme() == QLatin1String("https"))
        request.setSslConfiguration(m_ssl);

    QNetworkReply *reply = m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    m_currentReply = reply;
    const int generation = m_requestGeneration;
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, generation] { onReplyFinished(reply, generation); });
}

QString AiAgent::withoutKey(QString text) const
{
    // A server may echo the request back; the key must not reach the log or the screen.
    if (!m_apiKey.isEmpty())
        text.replace(m_apiKey, QStringLiteral("[key]"));
    return text;
}

void AiAgent::endTurn()
{
    if (m_busy) {
        m_busy = false;
        emit busyChanged();
    }
}

void AiAgent::onReplyFinished(QNetworkReply *reply, int generation)
{
    reply->deleteLater();
    if (generation != m_requestGeneration)
        return;
    m_currentReply = nullptr;
    const QByteArray body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError) {
        QString text = QString::fromUtf8(body);
        if (text.isEmpty())
            text = reply->errorString();
        text = withoutKey(text);
        qWarning("[ai] HTTP error: %s %s", qUtf8Printable(withoutKey(reply->errorString())),
                 qUtf8Printable(text.left(400)));
        emit errorOccurred(QStringLiteral("Request error: ") + text.left(300));
        endTurn();
        return;
    }
    handleResponse(body);
}

void AiAgent::handleResponse(const QByteArray &body)
{
    const MessagesReply reply = readMessagesReply(body);
    if (reply.kind == MessagesReply::Kind::Invalid) {
        emit errorOccurred(QStringLiteral("Invalid API response."));
        endTurn();
        return;
    }
    if (reply.kind == MessagesReply::Kind::Error) {
        emit errorOccurred(QStringLiteral("API: ") + withoutKey(reply.errorMessage));
        endTurn();
        return;
    }
    m_messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                  {QStringLiteral("content"), reply.content}});
    if (!reply.text.isEmpty())
        emit assistantMessage(reply.text);
    if (reply.toolCalls.isEmpty()) {
        endTurn();
        return;
    }
    m_pendingToolIds.clear();
    for (const MessagesToolCall &call : reply.toolCalls)
        m_pendingToolIds.append(call.id);
    m_collectedResults = QJsonArray();
    m_answerTimer->start(answerWindow);
    // Answers may come back from inside these emissions, the last one posting the next request.
    const int generation = m_requestGeneration;
    for (const MessagesToolCall &call : reply.toolCalls) {
        if (generation != m_requestGeneration)
            break;
        emit toolCall(call.id, call.name, call.argsJson);
    }
}

void AiAgent::closeUnansweredToolCalls()
{
    if (!m_busy || m_pendingToolIds.isEmpty())
        return;
    const qsizetype missing = m_pendingToolIds.size();
    for (const QString &id : std::as_const(m_pendingToolIds))
        m_collectedResults.append(toolResultBlock(id, QString::fromLatin1(timedOutAnswer)));
    m_messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                  {QStringLiteral("content"), m_collectedResults}});
    m_collectedResults = QJsonArray();
    const QStringList ids = m_pendingToolIds;
    m_pendingToolIds.clear();
    const bool wasAwaiting = m_awaitingOperator;
    if (wasAwaiting) {
        m_awaitingOperator = false;
        emit awaitingOperatorChanged();
    }
    endTurn();
    qWarning("[ai] tools with no response after %ds: %s", wasAwaiting ? 900 : 60,
             qUtf8Printable(ids.join(QStringLiteral(", "))));
    emit errorOccurred(QStringLiteral("The app did not answer %1 tool call(s) in time — the turn was closed. "
                                      "The conversation is kept; you can continue.")
                           .arg(missing));
}
