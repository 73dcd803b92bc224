#include "engine/lutlibrary.h"

#include "engine/builtinlooks.h"
#include "engine/cubelut.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>

ZM_QML_TYPE(LutLibrary);

namespace
{

QMutex registryMutex;
LutLibrary *registered = nullptr;

} // namespace

LutLibrary::LutLibrary(QObject *parent) : QObject(parent)
{
    QMutexLocker lock(&registryMutex);
    if (!registered)
        registered = this;
}

LutLibrary::~LutLibrary()
{
    // Waits for a render thread that is loading a table through the registration.
    QMutexLocker lock(&registryMutex);
    if (registered == this)
        registered = nullptr;
}

LutLibrary *LutLibrary::instance()
{
    QMutexLocker lock(&registryMutex);
    return registered;
}

quint32 LutLibrary::instanceGeneration()
{
    QMutexLocker lock(&registryMutex);
    return registered ? registered->generation() : 0;
}

LutEntry LutLibrary::instanceLoadedEntry(int index)
{
    QMutexLocker lock(&registryMutex);
    return registered ? registered->loadedEntry(index) : LutEntry();
}

QString LutLibrary::noneName()
{
    return QStringLiteral("— none —");
}

int LutLibrary::count() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_entries.size());
}

QString LutLibrary::folder() const
{
    QMutexLocker lock(&m_mutex);
    return m_folder;
}

QStringList LutLibrary::names() const
{
    QMutexLocker lock(&m_mutex);
    QStringList out{noneName()};
    for (const LutEntry &e : m_entries) {
        if (e.error.isEmpty())
            out << e.name;
    }
    return out;
}

quint32 LutLibrary::generation() const
{
    QMutexLocker lock(&m_mutex);
    return m_generation;
}

QString LutLibrary::defaultFolder() const
{
    const QString candidate = QCoreApplication::applicationDirPath() + QStringLiteral("/LUT");
    if (QDir().mkpath(candidate)) {
        QFile probe(candidate + QStringLiteral("/.wtest"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.close();
            probe.remove();
            return candidate;
        }
    }
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base + QStringLiteral("/ZOMO/LUT");
}

int LutLibrary::scan(const QString &dir)
{
    int total = 0;
    {
        QMutexLocker lock(&m_mutex);
        m_folder = dir.isEmpty() ? defaultFolder() : dir;
        QDir().mkpath(m_folder);
        m_entries.clear();
        ++m_generation;
        for (int i = 0; i < builtinLookCount(); ++i) {
            LutEntry e;
            e.name = QStringLiteral("ZOMO · ") + builtinLookName(i);
            e.builtin = i;
            m_entries << e;
        }
        QDir folder(m_folder);
        const QStringList files =
            folder.entryList({QStringLiteral("*.cube")}, QDir::Files | QDir::Readable, QDir::Name);
        // Sorted by character code, upper case first, whatever the locale.
        QStringList sorted = files;
        std::sort(sorted.begin(), sorted.end(),
                  [](const QString &a, const QString &b) { return a.compare(b) < 0; });
        for (const QString &file : sorted) {
            LutEntry e;
            e.name = QFileInfo(file).completeBaseName();
            e.path = m_folder + QLatin1Char('/') + file;
            m_entries << e;
        }
        if (!sorted.isEmpty())
            qInfo("[lut] %s: %lld file(s) found", qPrintable(m_folder),
                  static_cast<long long>(sorted.size()));
        total = int(m_entries.size());
    }
    emit changed();
    return total;
}

bool LutLibrary::revealFolder() const
{
    QString dir = folder();
    if (dir.isEmpty())
        dir = defaultFolder();
    QDir().mkpath(dir);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(dir));
}

QVariantList LutLibrary::failures() const
{
    QMutexLocker lock(&m_mutex);
    QVariantList out;
    for (const LutEntry &e : m_entries) {
        if (!e.error.isEmpty())
            out << QVariantMap{{QStringLiteral("name"), e.name},
                               {QStringLiteral("error"), e.error}};
    }
    return out;
}

int LutLibrary::builtinCount() const
{
    return builtinLookCount();
}

int LutLibrary::indexOfName(const QString &name) const
{
    QMutexLocker lock(&m_mutex);
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].name == name)
            return int(i);
    }
    return -1;
}

LutEntry LutLibrary::loadedEntry(int index)
{
    QMutexLocker lock(&m_mutex);
    if (index < 0 || index >= m_entries.size())
        return {};
    LutEntry &e = m_entries[index];
    if (!e.loaded) {
        e.loaded = true;
        if (e.builtin >= 0) {
            e.size = 33;
            e.data = buildBuiltinLookTable(e.builtin, 33);
            qInfo("[lut] %s built (33^3)", qPrintable(e.name));
        } else if (parseCubeLut(e.path, e)) {
            qInfo("[lut] %s loaded (%d^3)", qPrintable(e.name), e.size);
        } else {
            qWarning("[lut] %s: %s", qPrintable(e.name), qPrintable(e.error));
        }
    }
    if (e.size <= 0)
        return {};
    return e;
}
