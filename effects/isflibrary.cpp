#include "effects/isflibrary.h"

#include "core/qmltypes.h"
#include "effects/isfcatalog.h"
#include "services/userdatadir.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QtDebug>

#include <algorithm>

ZM_QML_TYPE(IsfLibrary);

namespace
{

std::atomic<IsfLibrary *> g_instance{nullptr};

// Regular readable "*.fs" and "*.isf" files, by file name in UTF-16 code-unit order.
QStringList shaderFiles(const QString &folder, bool sorted)
{
    QDir dir(folder);
    QStringList names =
        dir.entryList({QStringLiteral("*.fs"), QStringLiteral("*.isf")},
                      QDir::Files | QDir::Readable | QDir::NoDotAndDotDot, QDir::Unsorted);
    if (sorted)
        std::sort(names.begin(), names.end());
    return names;
}

bool sameBytes(const QString &a, const QString &b)
{
    QFile fa(a);
    QFile fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    return fa.size() == fb.size() && fa.readAll() == fb.readAll();
}

} // namespace

IsfLibrary::IsfLibrary(QObject *parent) : QObject(parent)
{
    g_instance.store(this);
    IsfShaderLookup::setCurrent(this);
}

IsfLibrary::~IsfLibrary()
{
    IsfLibrary *self = this;
    g_instance.compare_exchange_strong(self, nullptr);
    IsfShaderLookup::clearCurrent(this);
    // A prewarm job holds this object; it must not outlive it.
    QMutexLocker lock(&m_jobMutex);
    while (m_prewarmJobs.load() > 0)
        m_jobsDone.wait(&m_jobMutex);
}

IsfLibrary *IsfLibrary::instance()
{
    return g_instance.load();
}

int IsfLibrary::count() const
{
    const QMutexLocker lock(&m_mutex);
    return int(m_entries.size());
}

QString IsfLibrary::folder() const
{
    const QMutexLocker lock(&m_mutex);
    return m_folder;
}

int IsfLibrary::generation() const
{
    const QMutexLocker lock(&m_mutex);
    return m_generation;
}

QString IsfLibrary::defaultFolder() const
{
    const QString data = userDataDir();
    if (data.endsWith(QLatin1String("/ZOMO-test")))
        return data + QStringLiteral("/ISF");
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base + QStringLiteral("/ZOMO/ISF");
}

QString IsfLibrary::libraryFolder() const
{
    const QString f = folder();
    return f.isEmpty() ? defaultFolder() : f;
}

int IsfLibrary::scan(const QString &dir)
{
    const QMutexLocker lock(&m_mutex);
    const QString defaults = defaultFolder();
    m_folder = dir.isEmpty() ? defaults : dir;
    QDir().mkpath(m_folder);

    if (m_folder == defaults && !userDataDir().endsWith(QLatin1String("/ZOMO-test"))) {
        const QString shipped = QCoreApplication::applicationDirPath() + QStringLiteral("/ISF");
        if (QFileInfo(shipped).isDir()) {
            int copied = 0;
            for (const QString &f : shaderFiles(shipped, false)) {
                const QString target = m_folder + QLatin1Char('/') + f;
                if (!QFileInfo::exists(target) &&
                    QFile::copy(shipped + QLatin1Char('/') + f, target))
                    ++copied;
            }
            if (copied > 0)
                qInfo("[isf] %d shader(s) from %s copied into the machine library %s", copied,
                      qUtf8Printable(shipped), qUtf8Printable(m_folder));
        }
    }

    m_entries.clear();
    m_conflicts.clear();
    ++m_generation;

    int loaded = 0;
    int failed = 0;
    const auto parseInto = [&](const QString &filePath, IsfShaderEntry &e) {
        if (parseIsfHeader(filePath, e)) {
            ++loaded;
        } else {
            ++failed;
            e.name = QFileInfo(filePath).completeBaseName();
            e.path = filePath;
        }
    };
    for (const QString &f : shaderFiles(m_folder, true)) {
        IsfShaderEntry e;
        parseInto(m_folder + QLatin1Char('/') + f, e);
        e.id = int(m_entries.size());
        m_entries.append(e);
    }

    if (!m_projectFolder.isEmpty() && QFileInfo(m_projectFolder).isDir()) {
        int taken = 0;
        for (const QString &f : shaderFiles(m_projectFolder, true)) {
            const QString showPath = m_projectFolder + QLatin1Char('/') + f;
            const QString n = QFileInfo(f).completeBaseName();
            int w = -1;
            for (const IsfShaderEntry &e : std::as_const(m_entries)) {
                if (e.name.compare(n, Qt::CaseInsensitive) == 0) {
                    w = e.id;
                    break;
                }
            }
            if (w >= 0) {
                if (sameBytes(m_entries[w].path, showPath))
                    continue;
                m_conflicts.append(n);
            }
            IsfShaderEntry e;
            parseInto(showPath, e);
            if (e.name.isEmpty())
                e.name = n;
            if (w < 0) {
                e.id = int(m_entries.size());
                m_entries.append(e);
            } else {
                e.id = w;
                m_entries[w] = e;
            }
            ++taken;
        }
        if (taken > 0) {
            const QString suffix = m_conflicts.isEmpty()
                                       ? QString()
                                       : QStringLiteral(" (differ from ZOMO's library: %1)")
                                             .arg(m_conflicts.join(QLatin1String(", ")));
            qInfo("[isf] %s: %d shader(s) from the show%s", qUtf8Printable(m_projectFolder), taken,
                  qUtf8Printable(suffix));
        }
    }

    if (failed > 0)
        qInfo("[isf] %s: %d loaded, %d failed", qUtf8Printable(m_folder), loaded, failed);
    else if (loaded > 0)
        qInfo("[isf] %s: %d loaded", qUtf8Printable(m_folder), loaded);
    emit changed();
    return loaded;
}

int IsfLibrary::failedCount() const
{
    const QMutexLocker lock(&m_mutex);
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [](const IsfShaderEntry &e) { return !e.error.isEmpty(); }));
}

QVariantList IsfLibrary::failures() const
{
    const QMutexLocker lock(&m_mutex);
    QVariantList out;
    for (const IsfShaderEntry &e : m_entries) {
        if (!e.error.isEmpty())
            out.append(
                QVariantMap{{QStringLiteral("name"), e.name}, {QStringLiteral("error"), e.error}});
    }
    return out;
}

bool IsfLibrary::revealFolder()
{
    const QString f = libraryFolder();
    QDir().mkpath(f);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(f));
}

QVariantList IsfLibrary::catalog() const
{
    const QMutexLocker lock(&m_mutex);
    QVariantList out;
    out.reserve(m_entries.size());
    for (const IsfShaderEntry &e : m_entries)
        out.append(isfCatalogEntry(e));
    return out;
}

QVariantMap IsfLibrary::info(int id) const
{
    const QMutexLocker lock(&m_mutex);
    if (!validIndex(id))
        return {};
    const IsfShaderEntry &e = m_entries[id];
    return {{QStringLiteral("name"), e.name},
            {QStringLiteral("credit"), e.credit},
            {QStringLiteral("description"), e.description},
            {QStringLiteral("categories"), e.categories},
            {QStringLiteral("error"), e.error},
            {QStringLiteral("path"), e.path}};
}

void IsfLibrary::setProjectFolder(const QString &dir)
{
    QString current;
    {
        const QMutexLocker lock(&m_mutex);
        if (dir == m_projectFolder && !m_entries.isEmpty())
            return;
        m_projectFolder = dir;
        current = m_folder;
    }
    scan(current);
}

QString IsfLibrary::projectFolder() const
{
    const QMutexLocker lock(&m_mutex);
    return m_projectFolder;
}

QStringList IsfLibrary::conflicts() const
{
    const QMutexLocker lock(&m_mutex);
    return m_conflicts;
}

QStringList IsfLibrary::heldBack() const
{
    const QMutexLocker lock(&m_mutex);
    return m_heldBack;
}

int IsfLibrary::indexOfName(const QString &name) const
{
    const QMutexLocker lock(&m_mutex);
    for (const IsfShaderEntry &e : m_entries) {
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return e.id;
    }
    return -1;
}

int IsfLibrary::resolveShaderRef(const QString &ref) const
{
    if (ref.isEmpty())
        return -1;
    if (ref.startsWith(QLatin1Char('#')))
        return indexOfName(ref.mid(1));
    const bool digits = std::all_of(ref.begin(), ref.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    if (digits) {
        bool ok = false;
        const int index = ref.toInt(&ok);
        const QMutexLocker lock(&m_mutex);
        return ok && validIndex(index) ? index : -1;
    }
    return indexOfName(ref);
}

QByteArray IsfLibrary::hlslSource(int index)
{
    const QMutexLocker lock(&m_mutex);
    if (!validIndex(index))
        return {};
    IsfShaderEntry &e = m_entries[index];
    if (!e.translated)
        e.translateToHlsl();
    return e.hlsl;
}

int IsfLibrary::imageInputCount(int index) const
{
    const QMutexLocker lock(&m_mutex);
    return validIndex(index) ? int(m_entries[index].imageInputs.size()) : 0;
}

int IsfLibrary::bufferCount(int index) const
{
    const QMutexLocker lock(&m_mutex);
    return validIndex(index) ? int(m_entries[index].bufferNames.size()) : 0;
}

QList<int> IsfLibrary::textureSlots(int index) const
{
    const QMutexLocker lock(&m_mutex);
    return validIndex(index) ? m_entries[index].textureSlots : QList<int>();
}

QList<float> IsfLibrary::defaultParamValues(int index) const
{
    const QMutexLocker lock(&m_mutex);
    return validIndex(index) ? isfDefaultParamValues(m_entries[index]) : QList<float>();
}

QList<IsfPassStep> IsfLibrary::passPlan(int index, int w, int h, const float *values,
                                        int valueCount) const
{
    const QMutexLocker lock(&m_mutex);
    if (!validIndex(index))
        return {};
    return isfPassPlan(m_entries[index], w, h, values, valueCount);
}
