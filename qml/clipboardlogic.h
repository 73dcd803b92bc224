#pragma once

#include "core/qmltypes.h"

#include <QJSValue>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// The one clipboard of the interface. Copy, cut, paste (next to a target or at a position),
// duplicate, rename and delete take a selection kind and an index and go to the logic object
// that owns that kind of thing; the clipboard keeps one slot in memory (never the system
// clipboard, never a file) and the pending delete request that the delete question shows.
// The owners are reached through the main window and the cue editor item; an owner that is not
// there leaves the operation without effect. GUI thread only.
class ClipboardLogic : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *win MEMBER m_win NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *cue MEMBER m_cue NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *delConfirm MEMBER m_delConfirm NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *renamePrompt MEMBER m_renamePrompt NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *pasteAtMenu MEMBER m_pasteAtMenu NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *layerCues MEMBER m_layerCues NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *layersModel MEMBER m_layersModel NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *outSlices MEMBER m_outSlices NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *outDisplays MEMBER m_outDisplays NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *mediaModel MEMBER m_mediaModel NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *salvoModel MEMBER m_salvoModel NOTIFY ownersChanged REQUIRED)

    Q_PROPERTY(QVariant uniClip READ uniClip WRITE setUniClip NOTIFY uniClipChanged)
    Q_PROPERTY(QString selKind MEMBER m_selKind NOTIFY selKindChanged)
    Q_PROPERTY(QObject *fxCtx READ fxCtx WRITE setFxCtx NOTIFY fxCtxChanged)
    Q_PROPERTY(bool fxPinClip MEMBER m_fxPinClip NOTIFY fxPinClipChanged)
    Q_PROPERTY(QString fxMsg MEMBER m_fxMsg NOTIFY fxMsgChanged)
    Q_PROPERTY(int fxMsgLayer MEMBER m_fxMsgLayer NOTIFY fxMsgLayerChanged)
    Q_PROPERTY(QString editMsg MEMBER m_editMsg NOTIFY editMsgChanged)
    Q_PROPERTY(QString delKind READ delKind NOTIFY delRequestChanged)
    Q_PROPERTY(int delIdx READ delIdx NOTIFY delRequestChanged)
    Q_PROPERTY(QStringList pasteWheres READ pasteWheres CONSTANT)

public:
    explicit ClipboardLogic(QObject *parent = nullptr);

    QVariant uniClip() const { return m_uniClip; }
    void setUniClip(const QVariant &clip);
    QString delKind() const { return m_delKind; }
    int delIdx() const { return m_delIdx; }
    static QStringList pasteWheres();
    QObject *fxCtx() const { return m_fxCtx; }
    void setFxCtx(QObject *ctx);

    // The shader library; found as the engine's IsfLibrary singleton unless one is given here.
    void setShaderLibrary(QObject *library) { m_shaderLibrary = library; }

    Q_INVOKABLE QString ctxKind() const;
    Q_INVOKABLE int ctxIdx() const;
    Q_INVOKABLE static QString kindLabel(const QString &k);
    Q_INVOKABLE void uniSelectAll();
    Q_INVOKABLE void binSelectAll();

    Q_INVOKABLE void uniCopy(const QString &kind, int idx);
    Q_INVOKABLE void uniCut(const QString &kind, int idx);
    Q_INVOKABLE void uniPaste(const QString &kind, int idx);
    Q_INVOKABLE int uniPasteTargetIdx(const QString &k) const;
    Q_INVOKABLE void uniPasteSmart();

    Q_INVOKABLE static QString pasteWhereLabel(const QString &w);
    Q_INVOKABLE static bool pastePosKind(const QString &k);
    Q_INVOKABLE QVariant pasteFxTarget(const QVariant &ref) const;
    Q_INVOKABLE QString pasteMediaBin(const QVariant &ref) const;
    Q_INVOKABLE QVariant pasteSelRange(const QString &kind, const QVariant &ref) const;
    Q_INVOKABLE int pastePos(const QString &kind, const QString &where, const QVariant &ref) const;
    Q_INVOKABLE bool pasteCanWhere(const QString &kind, const QString &where,
                                   const QVariant &ref) const;
    Q_INVOKABLE bool uniPasteAt(const QString &kind, const QString &where, const QVariant &ref);
    Q_INVOKABLE void pasteMediaAt(const QVariant &d, int at, const QString &binName);
    Q_INVOKABLE void pasteSalvoAt(const QVariant &d, int at);
    Q_INVOKABLE void salvoRemapRefs(const QVariantList &newOf);
    Q_INVOKABLE void pasteAtOpen(const QString &kind, const QVariant &ref);
    Q_INVOKABLE void uniPasteKey();

    Q_INVOKABLE void uniDuplicate(const QString &kind, int idx);
    Q_INVOKABLE int fxCopyFromTarget(const QString &kind, int idx, const QVariant &eis);
    Q_INVOKABLE void uniDelete(const QString &kind, int idx);
    Q_INVOKABLE void uniRename(const QString &kind, int idx);

    Q_INVOKABLE int isfUsage(const QString &type) const;
    Q_INVOKABLE QVariant isfEntryById(const QVariant &id) const;
    Q_INVOKABLE QString isfTypeOf(const QString &name) const;
    Q_INVOKABLE void isfDeleteAsk(const QString &type);

    Q_INVOKABLE QString delConfirmText(const QString &kind, int idx) const;
    Q_INVOKABLE void uniDeleteReq(const QString &kind, int idx);

    Q_INVOKABLE void renameMediaAt(int i, const QString &nm);
    Q_INVOKABLE void removeMediaAt(int i);
    Q_INVOKABLE void duplicateMediaAt(int i);
    Q_INVOKABLE void renameSalvoAt(int i, const QString &nm);

    // The rename prompt's answer for a rename that uniRename asked; an empty answer changes
    // nothing.
    Q_INVOKABLE void renameAnswer(const QString &kind, int idx, const QString &text);

    // How many times `type` occurs in `text` as a whole value: directly followed by a double
    // quote, or by a backslash inside JSON nested in a string.
    static int countTypeUses(const QString &text, const QString &type);

signals:
    void ownersChanged();
    void uniClipChanged();
    void selKindChanged();
    void fxCtxChanged();
    void fxPinClipChanged();
    void fxMsgChanged();
    void fxMsgLayerChanged();
    void editMsgChanged();
    void delRequestChanged();

private:
    QObject *owner(QObject *holder, const char *name) const;
    QObject *cuelist() const { return owner(m_cue, "cuelist"); }
    QObject *onair() const { return owner(m_cue, "onair"); }
    QObject *tline() const { return owner(m_cue, "tline"); }
    QObject *effects() const { return owner(m_cue, "effects"); }
    QObject *history() const { return owner(m_cue, "history"); }
    QObject *outputs() const { return owner(m_win, "outputs"); }
    QObject *bin() const { return owner(m_win, "bin"); }
    QObject *matrix() const { return owner(m_win, "matrix"); }
    QObject *shaderLibrary() const;

    int currentTab() const;
    int intOf(QObject *holder, const char *name, int fallback = -1) const;
    QObject *modelOf(const QString &kind) const;
    int countOf(const QString &kind) const;
    bool inRange(const QString &kind, int idx) const;
    QString clipKind() const;
    QVariant clipData() const;
    void store(const QString &kind, const QVariant &data);

    QList<int> cueTargets(int idx) const;
    QList<int> layerTargets(int idx) const;
    QVariantList fxSel() const;
    QString openTabId() const;
    QList<int> openTabCues() const;
    bool binUserOrder() const;
    QVariantMap mediaRecord(const QVariantMap &row) const;
    QVariantList catalog() const;
    QVariantMap catalogEntry(const QString &field, const QVariant &value) const;
    QJSValue renameCallback(const QString &kind, int idx);
    void openRename(const QString &current, const QString &kind, int idx);
    void watchPending(const QString &kind, int idx);
    void followPending();
    QVariantMap isfEntryFor(int id) const;

    QObject *m_win = nullptr;
    QObject *m_cue = nullptr;
    QObject *m_delConfirm = nullptr;
    QObject *m_renamePrompt = nullptr;
    QObject *m_pasteAtMenu = nullptr;
    QObject *m_layerCues = nullptr;
    QObject *m_layersModel = nullptr;
    QObject *m_outSlices = nullptr;
    QObject *m_outDisplays = nullptr;
    QObject *m_mediaModel = nullptr;
    QObject *m_salvoModel = nullptr;
    QPointer<QObject> m_shaderLibrary;

    QVariant m_uniClip;
    QString m_selKind;
    QPointer<QObject> m_fxCtx;
    bool m_fxPinClip = false;
    QString m_fxMsg;
    int m_fxMsgLayer = -1;
    QString m_editMsg;
    QString m_delKind;
    int m_delIdx = -1;
    // The row the pending request names, followed while rows move, and the shader's name: the
    // library renumbers its entries when it rescans.
    QPersistentModelIndex m_delRow;
    QList<QMetaObject::Connection> m_delWatch;
    QString m_delShader;
};
