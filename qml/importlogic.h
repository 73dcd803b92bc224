#pragma once

#include "core/qmltypes.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class FileIO;

// Imports of text lists into the show: a timecode list sets the trigger times of existing
// cues matched by name, and an editor's marker export becomes events inside one chosen cue.
// The readers themselves are pure (markerlist.h, timecodelist.h); this object reads the file,
// asks the cue list, the timeline and the formatter by name and writes the report the
// overlays show. GUI thread only.
class ImportLogic : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *win MEMBER m_win NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *cue MEMBER m_cue NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *layerCues MEMBER m_layerCues NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *tcImportDlg MEMBER m_tcImportDlg NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *evImpDlg MEMBER m_evImpDlg NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *evImpRepDlg MEMBER m_evImpRepDlg NOTIFY ownersChanged REQUIRED)
    Q_PROPERTY(QObject *evImportDialog MEMBER m_evImportDialog NOTIFY ownersChanged REQUIRED)

    Q_PROPERTY(QString tcImportReport MEMBER m_tcImportReport NOTIFY tcImportReportChanged)
    Q_PROPERTY(QVariant evImpData MEMBER m_evImpData NOTIFY evImpDataChanged)
    Q_PROPERTY(QString evImpName MEMBER m_evImpName NOTIFY evImpNameChanged)
    Q_PROPERTY(int evImpCue MEMBER m_evImpCue NOTIFY evImpCueChanged)
    Q_PROPERTY(double evImpOffset MEMBER m_evImpOffset NOTIFY evImpOffsetChanged)
    Q_PROPERTY(int evImpCol MEMBER m_evImpCol NOTIFY evImpColChanged)
    Q_PROPERTY(QString evImpReport MEMBER m_evImpReport NOTIFY evImpReportChanged)

public:
    explicit ImportLogic(QObject *parent = nullptr);

    // The file reader; the object's own FileIO unless one is given here.
    void setFileIo(FileIO *fileIo) { m_fileIo = fileIo; }

    Q_INVOKABLE double tcTextToSec(const QVariant &s) const;
    Q_INVOKABLE QStringList csvSplit(const QString &line, const QString &sep) const;
    Q_INVOKABLE QVariantMap parseMarkerText(const QVariant &raw) const;
    Q_INVOKABLE QVariantList tcImportParse(const QString &text) const;
    Q_INVOKABLE QString tcImportNorm(const QString &s) const;
    Q_INVOKABLE int tcImportNo(const QString &s) const;
    Q_INVOKABLE QVariantList tcImportMatch(const QVariant &entries, const QVariant &cueNames) const;
    Q_INVOKABLE void tcImportApply(const QString &path);

    Q_INVOKABLE void evImportOpen();
    Q_INVOKABLE void evImportLoad(const QString &url);
    Q_INVOKABLE void evImportApply();

signals:
    void ownersChanged();
    void tcImportReportChanged();
    void evImpDataChanged();
    void evImpNameChanged();
    void evImpCueChanged();
    void evImpOffsetChanged();
    void evImpColChanged();
    void evImpReportChanged();

private:
    double projectFps() const;
    QString localPath(const QString &url) const;
    QString readText(const QString &path);
    QString tcText(double sec) const;
    QString cueNumPad(int i) const;
    void setTcReport(const QString &text);
    void setEvReport(const QString &text);
    static void showOverlay(QObject *dlg);
    static void hideOverlay(QObject *dlg);
    void markEdited();

    QPointer<QObject> m_win;
    QPointer<QObject> m_cue;
    QPointer<QObject> m_layerCues;
    QPointer<QObject> m_tcImportDlg;
    QPointer<QObject> m_evImpDlg;
    QPointer<QObject> m_evImpRepDlg;
    QPointer<QObject> m_evImportDialog;
    FileIO *m_fileIo = nullptr;

    QString m_tcImportReport;
    QVariant m_evImpData;
    QString m_evImpName;
    int m_evImpCue = 0;
    double m_evImpOffset = 0;
    int m_evImpCol = 0;
    QString m_evImpReport;
};
