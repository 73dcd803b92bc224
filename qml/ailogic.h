#pragma once

#include "core/qmltypes.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

class AiAgent;
class FileIO;
class McpServer;

// The logic of the assistant and of the tool server (win.ai): the conversation the AI page
// shows, restore points before changing tools, the operator's consent for the assistant's and
// for outside agents' calls, the build run, and aiExecTool, the one function that runs any tool
// call from either side. The neighbours are reached by name through the main window, the cue
// editor item and the services; a missing one turns into an error answer, never a made-up
// success. GUI thread only.
class AiLogic : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    Q_PROPERTY(QObject *win MEMBER m_win NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *cue MEMBER m_cue NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *layerCues MEMBER m_layerCues NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *layersModel MEMBER m_layersModel NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *matrixSrcModel MEMBER m_matrixSrcModel NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *mediaModel MEMBER m_mediaModel NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *outDisplays MEMBER m_outDisplays NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *outSlices MEMBER m_outSlices NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *recentModel MEMBER m_recentModel NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *salvoModel MEMBER m_salvoModel NOTIFY ownersChanged REQUIRED)

    // The conversation.
    Q_PROPERTY(QString aiApiKey READ aiApiKey WRITE setAiApiKey NOTIFY aiApiKeyChanged)
    Q_PROPERTY(QVariantList aiChat READ aiChat WRITE setAiChat NOTIFY aiChatChanged)
    Q_PROPERTY(QVariantList aiAttach READ aiAttach WRITE setAiAttach NOTIFY aiAttachChanged)
    Q_PROPERTY(bool aiBusy READ aiBusy NOTIFY aiBusyChanged)
    Q_PROPERTY(bool aiKeyOpen READ aiKeyOpen WRITE setAiKeyOpen NOTIFY aiKeyOpenChanged)

    // Restore points.
    Q_PROPERTY(int aiSnapKeep READ aiSnapKeep WRITE setAiSnapKeep NOTIFY aiSnapKeepChanged)
    Q_PROPERTY(QString aiLastSnap READ aiLastSnap NOTIFY aiSnapRevChanged)
    Q_PROPERTY(int aiSnapRev READ aiSnapRev NOTIFY aiSnapRevChanged)

    // The assistant's consent.
    Q_PROPERTY(QVariantList aiConfirmQueue READ aiConfirmQueue WRITE setAiConfirmQueue NOTIFY
                   aiConfirmQueueChanged)
    Q_PROPERTY(
        bool aiRunApproved READ aiRunApproved WRITE setAiRunApproved NOTIFY aiRunApprovedChanged)

    // The tool server's settings and its one pending request.
    Q_PROPERTY(bool mcpEnabled READ mcpEnabled WRITE setMcpEnabled NOTIFY mcpSettingsChanged)
    Q_PROPERTY(int mcpPort READ mcpPort WRITE setMcpPort NOTIFY mcpSettingsChanged)
    Q_PROPERTY(bool mcpLan READ mcpLan WRITE setMcpLan NOTIFY mcpSettingsChanged)
    Q_PROPERTY(QString mcpToken READ mcpToken WRITE setMcpToken NOTIFY mcpSettingsChanged)
    Q_PROPERTY(
        bool mcpAutoApprove READ mcpAutoApprove WRITE setMcpAutoApprove NOTIFY mcpSettingsChanged)
    Q_PROPERTY(QString mcpPendingReq READ mcpPendingReq NOTIFY mcpPendingChanged)
    Q_PROPERTY(QString mcpPendingName READ mcpPendingName NOTIFY mcpPendingChanged)
    Q_PROPERTY(QString mcpPendingArgs READ mcpPendingArgs NOTIFY mcpPendingChanged)
    Q_PROPERTY(QString mcpPendingDesc READ mcpPendingDesc NOTIFY mcpPendingChanged)

    // The build run.
    Q_PROPERTY(bool aiBuildOn READ aiBuildOn NOTIFY buildChanged)
    Q_PROPERTY(QString aiAct READ aiAct WRITE setAiAct NOTIFY buildChanged)
    Q_PROPERTY(int aiMutSteps READ aiMutSteps NOTIFY buildChanged)
    Q_PROPERTY(int aiCuesMade READ aiCuesMade NOTIFY buildChanged)
    Q_PROPERTY(int aiBuiltCues READ aiBuiltCues NOTIFY buildChanged)
    Q_PROPERTY(bool aiDoneCard READ aiDoneCard WRITE setAiDoneCard NOTIFY buildChanged)
    Q_PROPERTY(bool aiRunFailed READ aiRunFailed NOTIFY buildChanged)
    Q_PROPERTY(QString aiFailWhy READ aiFailWhy NOTIFY buildChanged)

public:
    explicit AiLogic(QObject *parent = nullptr);
    ~AiLogic() override;

    void classBegin() override {}
    void componentComplete() override;

    // A service by its QML name (AiAgent, McpServer, CompositorEngine, FileIO, Pixelmap, ...):
    // the one given here, else the engine's singleton. Tests give stand-ins.
    void setService(const QString &name, QObject *service);
    QObject *service(const QString &name) const;
    AiAgent *agent() const;
    McpServer *server() const;
    FileIO &fileIo() const;

    QObject *win() const { return m_win; }
    QObject *cue() const { return m_cue; }
    QObject *layerCuesModel() const { return m_layerCues; }
    QObject *layersModelObject() const { return m_layersModel; }
    QObject *matrixSrcModelObject() const { return m_matrixSrcModel; }
    QObject *mediaModelObject() const { return m_mediaModel; }
    QObject *outDisplaysModel() const { return m_outDisplays; }
    QObject *outSlicesModel() const { return m_outSlices; }
    QObject *recentModelObject() const { return m_recentModel; }
    QObject *salvoModelObject() const { return m_salvoModel; }
    // A logic object of the main window (win.<name>) or of the cue editor (cue.<name>).
    QObject *winLogic(const char *name) const;
    // FileIO.agentPathProblem with the open show's folder among the folders an agent may read.
    QString agentPathProblem(const QString &path, const QString &kind) const;
    QObject *cueLogic(const char *name) const;
    bool diagLog() const;

    QString aiApiKey() const { return m_aiApiKey; }
    void setAiApiKey(const QString &key);
    QVariantList aiChat() const { return m_aiChat; }
    void setAiChat(const QVariantList &chat);
    QVariantList aiAttach() const { return m_aiAttach; }
    void setAiAttach(const QVariantList &files);
    bool aiBusy() const { return m_aiBusy; }
    bool aiKeyOpen() const { return m_aiKeyOpen; }
    void setAiKeyOpen(bool open);

    int aiSnapKeep() const { return m_aiSnapKeep; }
    void setAiSnapKeep(int keep);
    QString aiLastSnap() const { return m_aiLastSnap; }
    int aiSnapRev() const { return m_aiSnapRev; }

    QVariantList aiConfirmQueue() const { return m_aiConfirmQueue; }
    void setAiConfirmQueue(const QVariantList &queue);
    bool aiRunApproved() const { return m_aiRunApproved; }
    void setAiRunApproved(bool on);

    bool mcpEnabled() const { return m_mcpEnabled; }
    void setMcpEnabled(bool on);
    int mcpPort() const { return m_mcpPort; }
    void setMcpPort(int port);
    bool mcpLan() const { return m_mcpLan; }
    void setMcpLan(bool on);
    QString mcpToken() const { return m_mcpToken; }
    void setMcpToken(const QString &token);
    bool mcpAutoApprove() const { return m_mcpAutoApprove; }
    void setMcpAutoApprove(bool on);
    QString mcpPendingReq() const { return m_mcpPendingReq; }
    QString mcpPendingName() const { return m_mcpPendingName; }
    QString mcpPendingArgs() const { return m_mcpPendingArgs; }
    QString mcpPendingDesc() const { return m_mcpPendingDesc; }

    bool aiBuildOn() const { return m_aiBuildOn; }
    QString aiAct() const { return m_aiAct; }
    void setAiAct(const QString &act);
    int aiMutSteps() const { return m_aiMutSteps; }
    int aiCuesMade() const { return m_aiCuesMade; }
    int aiBuiltCues() const { return m_aiBuiltCues; }
    bool aiDoneCard() const { return m_aiDoneCard; }
    void setAiDoneCard(bool on);
    bool aiRunFailed() const { return m_aiRunFailed; }
    QString aiFailWhy() const { return m_aiFailWhy; }

    // The conversation.
    Q_INVOKABLE QString aiSystemPrompt() const;
    Q_INVOKABLE void aiSetup();
    Q_INVOKABLE void aiPush(const QString &role, const QString &text);
    Q_INVOKABLE bool aiSend(const QVariant &text);
    Q_INVOKABLE void aiImportFolder(const QVariant &dir);
    Q_INVOKABLE QVariantMap agentReadFile(const QString &path, const QString &kind);
    Q_INVOKABLE static QVariantList aiGridColRow(const QString &grid);
    Q_INVOKABLE static bool aiShowLockReadOnly(const QString &name);

    // Cue list helpers of the tools: a timecode argument in seconds (-1 unreadable), and one
    // cue's edit.
    Q_INVOKABLE double aiParseTc(const QVariant &value) const;
    Q_INVOKABLE void aiApplyCueProps(int cue, const QVariant &fields);

    // The catalogue.
    Q_INVOKABLE static QString aiToolsJson();
    Q_INVOKABLE static QString mcpToolsJson();

    // Restore points.
    Q_INVOKABLE static bool aiToolMutates(const QString &name);
    Q_INVOKABLE QString aiSnapDir() const;
    Q_INVOKABLE void aiSnapshotIfMutating(const QString &name);
    Q_INVOKABLE QVariantList aiListSnapshots() const;
    Q_INVOKABLE bool aiRestoreSnapshot(const QString &path);

    // The assistant's consent.
    Q_INVOKABLE static bool aiDestructive(const QString &name);
    Q_INVOKABLE bool aiEditTouchesAir(const QString &name, const QVariant &argsJson = {}) const;
    Q_INVOKABLE QString aiCueName(const QVariant &i) const;
    Q_INVOKABLE QString aiActionDesc(const QString &name, const QVariant &argsJson = {}) const;
    Q_INVOKABLE void aiConfirmAllow();
    Q_INVOKABLE void aiConfirmDeny();

    // The tool server.
    Q_INVOKABLE void mcpSetup();
    Q_INVOKABLE void mcpDispatch(const QString &reqId, const QString &name,
                                 const QString &argsJson);
    Q_INVOKABLE static bool mcpDangerous(const QString &name);
    Q_INVOKABLE static bool mcpAlwaysConfirm(const QString &name, const QVariant &argsJson = {});
    Q_INVOKABLE QString mcpActionDesc(const QString &name, const QVariant &argsJson = {}) const;
    Q_INVOKABLE void mcpConfirmAllow();
    Q_INVOKABLE void mcpConfirmDeny();
    Q_INVOKABLE void mcpClearPending();

    // Execution.
    Q_INVOKABLE QString aiExecTool(const QString &name, const QVariant &argsStr = {},
                                   const QString &via = {});

    // The build run.
    Q_INVOKABLE void aiBuildBegin();
    Q_INVOKABLE void aiBuildFail(const QVariant &why = {});
    Q_INVOKABLE void aiBuildEnd();
    Q_INVOKABLE void aiRunTool(const QString &id, const QString &name, const QString &argsStr);

    // Tool branches whose logic has joined the program; the others answer "unknown tool".
    static QStringList builtTools();

signals:
    void ownersChanged();
    void aiApiKeyChanged();
    void aiChatChanged();
    void aiAttachChanged();
    void aiBusyChanged();
    void aiKeyOpenChanged();
    void aiSnapKeepChanged();
    void aiSnapRevChanged();
    void aiConfirmQueueChanged();
    void aiRunApprovedChanged();
    void mcpSettingsChanged();
    void mcpPendingChanged();
    void buildChanged();

private slots:
    void onAssistantMessage(const QString &text);
    void onToolCall(const QString &id, const QString &name, const QString &argsJson);
    void onAgentError(const QString &message);
    void onAgentBusyChanged();
    void onExecToolRequested(const QString &reqId, const QString &name, const QString &argsJson);
    void onConfirmExpired(const QString &reqId);
    void onServerLogLine(const QString &line);
    void onServerStateChanged();

private:
    void wire();
    QJsonObject runBranch(const QString &name, const QJsonObject &args, const QString &via);
    QString cueNameOrIndex(const QJsonValue &v) const;
    QString sliceNameOr(const QJsonValue &v, const QString &prefix, bool quoted) const;
    int cueCount() const;

    QPointer<QObject> m_win;
    QPointer<QObject> m_cue;
    QPointer<QObject> m_layerCues;
    QPointer<QObject> m_layersModel;
    QPointer<QObject> m_matrixSrcModel;
    QPointer<QObject> m_mediaModel;
    QPointer<QObject> m_outDisplays;
    QPointer<QObject> m_outSlices;
    QPointer<QObject> m_recentModel;
    QPointer<QObject> m_salvoModel;

    QHash<QString, QPointer<QObject>> m_services;
    QPointer<AiAgent> m_wiredAgent;
    QPointer<McpServer> m_wiredServer;
    std::unique_ptr<FileIO> m_ownFileIo;

    QString m_aiApiKey;
    QVariantList m_aiChat;
    QVariantList m_aiAttach;
    bool m_aiBusy = false;
    bool m_aiKeyOpen = false;

    int m_aiSnapKeep = 30;
    QString m_aiLastSnap;
    int m_aiSnapRev = 0;

    QVariantList m_aiConfirmQueue;
    bool m_aiRunApproved = false;

    bool m_mcpEnabled = false;
    int m_mcpPort = 7710;
    bool m_mcpLan = false;
    QString m_mcpToken;
    bool m_mcpAutoApprove = false;
    QString m_mcpPendingReq;
    QString m_mcpPendingName;
    QString m_mcpPendingArgs = QStringLiteral("{}");
    QString m_mcpPendingDesc;

    bool m_aiBuildOn = false;
    QString m_aiAct;
    int m_aiMutSteps = 0;
    int m_aiCuesMade = 0;
    int m_aiBuiltCues = 0;
    bool m_aiDoneCard = false;
    bool m_aiRunFailed = false;
    QString m_aiFailWhy;
};
