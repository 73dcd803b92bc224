#pragma once

#include "core/qmltypes.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// File utilities of the interface documents: safe text writes, path queries, protected
// secrets, media kinds and lists, pictures and generated stills. Every path argument may be
// a local path or a "file:" URL. Nothing throws towards the documents: failures come back as
// false, 0, -1, an empty text or list, or a text/map that carries the error.
class FileIO : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit FileIO(QObject *parent = nullptr);
    ~FileIO() override;

    // Secrets (fileio.cpp)
    Q_INVOKABLE QString protectSecret(const QString &plain);
    Q_INVOKABLE QString revealSecret(const QString &stored);

    // Paths (fileio.cpp)
    Q_INVOKABLE QString relUnder(const QString &path, const QString &dir);
    Q_INVOKABLE bool isAbsRef(const QString &path);
    Q_INVOKABLE QString syncExtRel(const QString &absPath);
    Q_INVOKABLE QString urlToPath(const QString &url);
    Q_INVOKABLE QString dirOf(const QString &path);
    Q_INVOKABLE QString baseName(const QString &path);
    Q_INVOKABLE QString agentPathProblem(const QString &path, const QString &kind);
    // The open show's folder joins the folders an agent may read from; [] when it closes.
    Q_INVOKABLE void setAgentAllowedFolders(const QStringList &folders);
    Q_INVOKABLE QString appConfigDir();
    Q_INVOKABLE QString appDir();

    // Files (fileio.cpp)
    Q_INVOKABLE bool write(const QString &path, const QString &text);
    Q_INVOKABLE bool appendLine(const QString &path, const QString &line);
    Q_INVOKABLE QString read(const QString &path);
    Q_INVOKABLE bool remove(const QString &path);
    Q_INVOKABLE bool exists(const QString &path);
    Q_INVOKABLE bool mkpath(const QString &dir);
    Q_INVOKABLE bool copy(const QString &src, const QString &dst);
    Q_INVOKABLE bool sameFile(const QString &a, const QString &b);
    Q_INVOKABLE double fileModifiedMs(const QString &path);
    Q_INVOKABLE bool isDir(const QString &path);
    Q_INVOKABLE QStringList listFiles(const QString &dir, const QString &suffix);
    Q_INVOKABLE bool reveal(const QString &path);
    Q_INVOKABLE QString revealArgs(const QString &path);
    Q_INVOKABLE double freeGb(const QString &path);
    Q_INVOKABLE void requestFreeGb(const QString &path);

    // Images (fileiomedia.cpp)
    Q_INVOKABLE QString imageToDataUri(const QString &path);
    Q_INVOKABLE QString videoThumbDataUri(const QString &path, double startSec, double lenSec,
                                          int w, int h);
    Q_INVOKABLE QString saveVideoFrame(const QString &path, double sec, const QString &outPng);
    Q_INVOKABLE QString fitInBox(int w, int h, int longSide, int shortSide) const;
    Q_INVOKABLE QString resizeImage(const QString &src, const QString &out, int longSide,
                                    int shortSide);
    Q_INVOKABLE void resizeImageAsync(const QString &src, const QString &out, int longSide,
                                      int shortSide);
    Q_INVOKABLE QString saveLiveFrame(const QString &src, const QString &outPng);
    Q_INVOKABLE QString fontSubstitute(const QString &family);

    // Generated stills (fileiomedia.cpp)
    Q_INVOKABLE QString makeSolidPng(const QString &outPng, const QString &hex, int w, int h);
    Q_INVOKABLE QVariantMap solidInfo(const QString &path);
    Q_INVOKABLE QString makeTestCardPng(const QString &outPng, int pattern, int w, int h, int cellW,
                                        int cellH, const QString &colA, const QString &colB,
                                        const QString &label);
    Q_INVOKABLE QVariantMap testCardInfo(const QString &path);

    // Vector files (fileiovector.cpp): pages are read and rendered by a child run of the
    // program ("--vecinfo", "--vecrender"). isVectorFile is a media-kind test (fileiomedia.cpp).
    Q_INVOKABLE bool isVectorFile(const QString &path);
    Q_INVOKABLE QVariantMap vectorInfo(const QString &path);
    Q_INVOKABLE QString vectorRender(const QString &path, int page, int w, int h, bool art,
                                     const QString &outPng);
    Q_INVOKABLE QVariantMap vectorMeta(const QString &pngPath);

    // Media kinds and lists (fileiomedia.cpp, except findFilesByNames in fileio.cpp)
    Q_INVOKABLE QStringList mediaExtensions(const QString &kinds = QString());
    Q_INVOKABLE QStringList mediaNameFilters(const QString &kinds = QString());
    Q_INVOKABLE QString mediaGlob(const QString &kinds = QString(),
                                  const QString &sep = QStringLiteral(" "));
    Q_INVOKABLE QStringList mediaFilterSpecWin();
    Q_INVOKABLE bool isMediaFile(const QString &path);
    Q_INVOKABLE bool isAudioFile(const QString &path);
    Q_INVOKABLE bool isAudioExt(const QString &ext);
    Q_INVOKABLE QStringList listMediaFiles(const QString &dir, bool recursive, int maxCount = 0);
    Q_INVOKABLE QVariantMap findFilesByNames(const QString &root, const QStringList &names,
                                             bool recursive, int maxFiles = 0);

    // Cue-list exports for lighting desks (fileioexport.cpp): "" on success, else the reason.
    Q_INVOKABLE QString exportGdtf(const QString &path, const QString &fixtureName,
                                   const QString &showName, const QVariantList &cues);
    Q_INVOKABLE QString exportHog(const QString &path, const QString &typeName,
                                  const QString &showName, const QVariantList &cues);

    // Free space in GiB of the volume holding path (statvfs, space for this user), -1 when the
    // path is empty or its volume cannot be asked.
    static double freeGbOf(const QString &path);
    // Test seam: replaces freeGbOf inside the requestFreeGb worker (null restores it).
    static void setFreeGbProbeForTest(std::function<double(const QString &)> probe);

    // The program started for the vector child runs: this executable, or another for tests.
    static void setVectorProgramForTest(const QString &program);

signals:
    void freeGbReady(const QString &path, double gb);
    void imageResized(const QString &src, const QString &out, const QString &result);
};
