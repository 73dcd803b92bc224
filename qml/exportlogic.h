#pragma once

#include "core/qmltypes.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class FileIO;
struct CanvasModel;

// Exports of the show: the canvas as an SVG map and an After Effects script in the show
// folder's "export" folder, the order in which cue lists are exported, and showing a file in
// the desktop's file manager. The owners (main window, cue list, output map) are reached by
// name. Keeps no state of its own. GUI thread only.
class ExportLogic : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *win MEMBER m_win NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *cue MEMBER m_cue NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *layerCues MEMBER m_layerCues NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *outSlices MEMBER m_outSlices NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *outDisplays MEMBER m_outDisplays NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *saveDialog MEMBER m_saveDialog NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *gdtfDialog MEMBER m_gdtfDialog NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *hogDialog MEMBER m_hogDialog NOTIFY ownersChanged REQUIRED)

public:
    explicit ExportLogic(QObject *parent = nullptr);

    void setFileIo(FileIO *fileIo) { m_fileIo = fileIo; }

    Q_INVOKABLE QVariantMap canvasExportModel() const;
    Q_INVOKABLE QString _cxLabel(const QVariant &s) const;
    Q_INVOKABLE QString canvasExportSvg(const QVariant &m) const;
    Q_INVOKABLE QString canvasExportJsx(const QVariant &m) const;
    Q_INVOKABLE QString exportCanvas();
    Q_INVOKABLE QVariantList cueExportOrder() const;
    Q_INVOKABLE bool cueTabs1() const;
    Q_INVOKABLE bool revealPath(const QVariant &p);

    // Typed forms of the model, for the exports and the tests.
    CanvasModel canvasModel() const;
    static CanvasModel modelFromVariant(const QVariant &m);
    static QVariantMap modelToVariant(const CanvasModel &m);

signals:
    void ownersChanged();

private:
    void say(const QString &text, bool err);

    QPointer<QObject> m_win;
    QPointer<QObject> m_cue;
    QPointer<QObject> m_layerCues;
    QPointer<QObject> m_outSlices;
    QPointer<QObject> m_outDisplays;
    QPointer<QObject> m_saveDialog;
    QPointer<QObject> m_gdtfDialog;
    QPointer<QObject> m_hogDialog;
    FileIO *m_fileIo = nullptr;
};
