#pragma once

#include "effects/isfpassplan.h"
#include "effects/isfshaderentry.h"
#include "effects/isfshaderlookup.h"

#include <QMutex>
#include <QObject>
#include <QRecursiveMutex>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QWaitCondition>
#include <QtQml/qqmlregistration.h>

#include <atomic>

// The machine's collection of ISF effect shaders (".fs", ".isf") together with those the open
// show carries in its own ISF folder. The interface calls it on the GUI thread; render threads
// and the prewarm job read entries through the native accessors, all under the one recursive
// mutex. Entry ids are positions in the list and change at every scan; `generation` says so.
class IsfLibrary : public QObject, public IsfShaderLookup
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int count READ count CONSTANT)
    Q_PROPERTY(QString folder READ folder CONSTANT)

public:
    explicit IsfLibrary(QObject *parent = nullptr);
    ~IsfLibrary() override;

    // The registered instance; null before the service exists and once it is going.
    static IsfLibrary *instance();

    int count() const;
    QString folder() const;

    Q_INVOKABLE int scan(const QString &dir = QString());
    Q_INVOKABLE int failedCount() const;
    Q_INVOKABLE QVariantList failures() const;
    Q_INVOKABLE QString defaultFolder() const;
    Q_INVOKABLE bool revealFolder();
    Q_INVOKABLE QVariantList catalog() const override;
    Q_INVOKABLE QVariantMap info(int id) const;
    Q_INVOKABLE void setProjectFolder(const QString &dir);
    Q_INVOKABLE QString projectFolder() const;
    Q_INVOKABLE QStringList conflicts() const;
    Q_INVOKABLE QStringList heldBack() const;
    Q_INVOKABLE bool prewarmBusy() const { return m_prewarmJobs.load() > 0; }

    Q_INVOKABLE QVariantMap tryCompile(const QString &source);
    Q_INVOKABLE QVariantMap saveShader(const QString &name, const QString &source,
                                       const QString &origin, bool overwrite);
    Q_INVOKABLE QVariantMap shaderSource(const QString &name) const;
    Q_INVOKABLE QVariantMap deleteShader(const QString &name);

    Q_INVOKABLE int adoptMissing();
    Q_INVOKABLE bool adoptFromProject(const QString &name);
    Q_INVOKABLE int collectToProject(const QStringList &names);
    Q_INVOKABLE int prewarm(const QStringList &names);

    // Native accessors for the renderers and the effect compiler (any thread).
    int generation() const;
    int scanGeneration() const { return generation(); }
    int indexOfName(const QString &name) const;
    // The text after "isf:" of an effect type: "#name", an id in decimal, or a name.
    int resolveShaderRef(const QString &ref) const;
    int indexOfKey(const QString &key) const override { return resolveShaderRef(key); }
    // Translates the entry on first use.
    QByteArray hlslSource(int index);
    int imageInputCount(int index) const;
    int bufferCount(int index) const;
    QList<int> textureSlots(int index) const;
    QList<float> defaultParamValues(int index) const;
    QList<IsfPassStep> passPlan(int index, int w, int h, const float *values, int valueCount) const;

signals:
    void changed();

private:
    // The library folder operations work in: `folder`, else the default one.
    QString libraryFolder() const;
    bool validIndex(int index) const { return index >= 0 && index < m_entries.size(); }
    void runPrewarm(const QList<int> &ids);

    mutable QRecursiveMutex m_mutex;
    QList<IsfShaderEntry> m_entries;
    QString m_folder;
    std::atomic<int> m_prewarmJobs{0};
    QMutex m_jobMutex; // with m_jobsDone: the destructor waits for running prewarm jobs
    QWaitCondition m_jobsDone;
    QString m_projectFolder;
    QStringList m_conflicts;
    QStringList m_heldBack;
    int m_generation = 0;
};
