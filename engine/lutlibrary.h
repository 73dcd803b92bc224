#pragma once

#include "core/qmltypes.h"
#include "engine/lutentry.h"

#include <QList>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QVariantList>

// The catalogue of colour tables the colour LUT effect can apply: the fifty built-in looks
// first ("ZOMO · " + look name), then every .cube file of one folder. A scan only lists files;
// a table is parsed (or a look baked) the first time a renderer asks for it, once per scan.
//
// The QML engine makes the one instance; it registers itself so that the renderers and the
// effect compiler reach it without the engine. Render threads go through the static
// instance... functions, which hold the registration while they use the library, so the
// engine's destruction of the library waits for them instead of pulling it away underneath.
class LutLibrary : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QString folder READ folder NOTIFY changed)
    Q_PROPERTY(QStringList names READ names NOTIFY changed)

public:
    explicit LutLibrary(QObject *parent = nullptr);
    ~LutLibrary() override;

    int count() const;
    QString folder() const;
    QStringList names() const;

    Q_INVOKABLE int scan(const QString &dir = QString());
    Q_INVOKABLE QString defaultFolder() const;
    Q_INVOKABLE bool revealFolder() const;
    Q_INVOKABLE QVariantList failures() const;
    Q_INVOKABLE int builtinCount() const;

    // The first entry named exactly `name`; -1 when none ("— none —" is never an entry).
    int indexOfName(const QString &name) const;
    // A copy of the entry with its table loaded; the empty entry (size 0, builtin -1) for an
    // index out of range or a table that failed to load.
    LutEntry loadedEntry(int index);
    // Rises with every scan.
    quint32 generation() const;

    // The registered instance, or null. For the GUI thread, where the engine destroys it.
    static LutLibrary *instance();
    // Other threads: the same calls on the registered instance, holding the registration.
    static quint32 instanceGeneration();
    static LutEntry instanceLoadedEntry(int index);

    // The label of "no table" in the effect's choices.
    static QString noneName();

signals:
    void changed();

private:
    mutable QRecursiveMutex m_mutex;
    QList<LutEntry> m_entries;
    QString m_folder;
    quint32 m_generation = 0;
};
