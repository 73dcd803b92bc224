// The library's file operations: trying, saving, reading and deleting shaders, moving them
// between the show folder and the machine library, and compiling a show's shaders ahead of use.
#include "effects/isfcatalog.h"
#include "effects/isffiles.h"
#include "services/atomicfile.h"
#include "effects/isfglsl.h"
#include "effects/isflibrary.h"
#include "effects/isfshadercache.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtDebug>

#include <algorithm>

namespace
{

bool writeWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

QStringList unsortedShaderFiles(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.fs"), QStringLiteral("*.isf")},
                                  QDir::Files | QDir::Readable, QDir::Unsorted);
}

} // namespace

QVariantMap IsfLibrary::tryCompile(const QString &source)
{
    QVariantMap result{{QStringLiteral("ok"), false}};
    if (source.trimmed().isEmpty()) {
        result.insert(QStringLiteral("error"), QStringLiteral("empty source"));
        return result;
    }
    QTemporaryDir sandbox;
    if (!sandbox.isValid()) {
        result.insert(QStringLiteral("error"), QStringLiteral("no temporary directory"));
        return result;
    }
    const QString file = sandbox.filePath(QStringLiteral("candidate.fs"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly)) {
            result.insert(QStringLiteral("error"), QStringLiteral("cannot write the sandbox file"));
            return result;
        }
        out.write(source.toUtf8());
    }
    IsfShaderEntry entry;
    if (!parseIsfHeader(file, entry) || !entry.translateToHlsl()) {
        result.insert(QStringLiteral("error"), entry.error);
        return result;
    }
    QVariantList params;
    for (const IsfInput &in : std::as_const(entry.inputs))
        params.append(
            QVariantMap{{QStringLiteral("name"), in.name}, {QStringLiteral("type"), in.type}});
    const bool persistent = std::any_of(entry.passes.begin(), entry.passes.end(),
                                        [](const IsfPass &p) { return p.persistent; });
    result.insert(QStringLiteral("ok"), true);
    result.insert(QStringLiteral("params"), params);
    result.insert(QStringLiteral("passes"), entry.passes.isEmpty() ? 1 : int(entry.passes.size()));
    result.insert(QStringLiteral("persistent"), persistent);
    result.insert(QStringLiteral("images"), entry.imageInputs);
    result.insert(QStringLiteral("description"), entry.description);
    return result;
}

QVariantMap IsfLibrary::saveShader(const QString &name, const QString &source,
                                   const QString &origin, bool overwrite)
{
    QVariantMap result{{QStringLiteral("ok"), false}};
    QString refusal = isfNameRuleError(name);
    if (refusal.isEmpty())
        refusal = checkGeneratedShaderRules(source);
    if (!refusal.isEmpty()) {
        result.insert(QStringLiteral("error"), refusal);
        return result;
    }
    const QVariantMap trial = tryCompile(source);
    if (!trial.value(QStringLiteral("ok")).toBool()) {
        result.insert(QStringLiteral("error"), trial.value(QStringLiteral("error")));
        return result;
    }
    const QString folder = libraryFolder();
    QDir().mkpath(folder);
    QString target = folder + QLatin1Char('/') + name + QStringLiteral(".fs");
    // On a case-sensitive disk "Glow.fs" and "glow.fs" would both load, and lookups by name
    // would only ever find one of them: a name is taken whatever its letter case.
    for (const QString &f : QDir(folder).entryList({QStringLiteral("*.fs")}, QDir::Files)) {
        if (f.compare(name + QStringLiteral(".fs"), Qt::CaseInsensitive) == 0) {
            target = folder + QLatin1Char('/') + f;
            break;
        }
    }
    if (QFileInfo::exists(target) && !overwrite) {
        result.insert(QStringLiteral("error"),
                      QStringLiteral("'%1' already exists. Pass overwrite:true to replace it, or "
                                     "pick another name.")
                          .arg(name));
        result.insert(QStringLiteral("exists"), true);
        return result;
    }
    QString text;
    if (!origin.trimmed().isEmpty()) {
        for (const QString &line : origin.split(QLatin1Char('\n')))
            text += QStringLiteral("// ") + line.trimmed() + QLatin1Char('\n');
        text += QStringLiteral("// WARNING: generated code. Try it in rehearsal at show "
                               "resolution before using it on air.\n");
    }
    text += source;
    if (!text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\n');
    const QByteArray bytes = text.toUtf8();
    if (!writeWhole(target, bytes)) {
        result.insert(QStringLiteral("error"), QStringLiteral("cannot write %1").arg(target));
        return result;
    }
    const QString show = projectFolder();
    if (!show.isEmpty()) {
        const QString showTarget = show + QLatin1Char('/') + name + QStringLiteral(".fs");
        if (QDir().mkpath(show) && writeWhole(showTarget, bytes))
            result.insert(QStringLiteral("projectPath"), showTarget);
        else
            qWarning("[isf] '%s' saved into ZOMO's library, but NOT into the show folder %s",
                     qUtf8Printable(name), qUtf8Printable(show));
    }
    scan(folder);
    QString type;
    {
        const QMutexLocker lock(&m_mutex);
        const int id = indexOfName(name);
        if (id >= 0)
            type = isfCatalogType(m_entries[id].name);
    }
    result.insert(QStringLiteral("ok"), true);
    result.insert(QStringLiteral("name"), name);
    result.insert(QStringLiteral("path"), target);
    result.insert(QStringLiteral("type"), type);
    for (const char *key : {"params", "passes", "persistent"})
        result.insert(QLatin1String(key), trial.value(QLatin1String(key)));
    return result;
}

QVariantMap IsfLibrary::shaderSource(const QString &name) const
{
    QString path;
    QString entryName;
    {
        const QMutexLocker lock(&m_mutex);
        const int id = indexOfName(name);
        if (id < 0)
            return {{QStringLiteral("error"),
                     QStringLiteral("no shader named '%1' in the library").arg(name)}};
        path = m_entries[id].path;
        entryName = m_entries[id].name;
    }
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return {{QStringLiteral("error"), QStringLiteral("cannot read %1").arg(path)}};
    const QString text = QString::fromUtf8(in.readAll());
    return {{QStringLiteral("name"), entryName},
            {QStringLiteral("path"), path},
            {QStringLiteral("source"), text},
            {QStringLiteral("generated"), isfTextIsGenerated(text)}};
}

QVariantMap IsfLibrary::deleteShader(const QString &name)
{
    QString folder;
    QString show;
    QString path;
    {
        const QMutexLocker lock(&m_mutex);
        folder = libraryFolder();
        show = m_projectFolder;
        const int id = indexOfName(name);
        if (id < 0)
            return {{QStringLiteral("error"),
                     QStringLiteral("no shader named '%1' in the library").arg(name)}};
        path = m_entries[id].path;
    }
    const QString fileName = QFileInfo(path).fileName();
    QStringList candidates;
    for (const QString &dir : {folder, show}) {
        if (dir.isEmpty())
            continue;
        const QString candidate = dir + QLatin1Char('/') + fileName;
        if (QFileInfo::exists(candidate))
            candidates.append(candidate);
    }
    if (candidates.isEmpty())
        return {
            {QStringLiteral("error"),
             QStringLiteral("'%1' is not in the shader library folder - not deleted").arg(path)}};
    QStringList removed;
    for (const QString &candidate : std::as_const(candidates)) {
        if (!QFile::remove(candidate)) {
            scan(folder);
            return {{QStringLiteral("error"),
                     QStringLiteral("cannot delete %1 (read-only or in use)").arg(candidate)}};
        }
        removed.append(candidate);
    }
    scan(folder);
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("name"), name},
            {QStringLiteral("path"), path},
            {QStringLiteral("removed"), removed}};
}

int IsfLibrary::adoptMissing()
{
    QString show;
    QString folder;
    {
        const QMutexLocker lock(&m_mutex);
        show = m_projectFolder;
        folder = libraryFolder();
        m_heldBack.clear();
    }
    if (show.isEmpty() || !QFileInfo(show).isDir())
        return 0;
    int copied = 0;
    QStringList held;
    for (const QString &f : unsortedShaderFiles(show)) {
        if (QFileInfo::exists(folder + QLatin1Char('/') + f))
            continue;
        const QString from = show + QLatin1Char('/') + f;
        QString refusal;
        QFile in(from);
        if (in.open(QIODevice::ReadOnly))
            refusal = checkGeneratedShaderRules(QString::fromUtf8(in.readAll()));
        if (refusal.isEmpty()) {
            if (copyFileAtomic(from, folder + QLatin1Char('/') + f))
                ++copied;
        } else {
            held.append(QFileInfo(f).completeBaseName());
            qWarning(
                "[isf] the show's shader '%s' stays in the show only, not in ZOMO's library: %s",
                qUtf8Printable(f), qUtf8Printable(refusal));
        }
    }
    {
        const QMutexLocker lock(&m_mutex);
        m_heldBack = held;
    }
    if (copied > 0) {
        qInfo("[isf] the show brought %d shader(s) ZOMO's library did not have - copied into %s",
              copied, qUtf8Printable(folder));
        scan(folder);
    }
    return copied;
}

bool IsfLibrary::adoptFromProject(const QString &name)
{
    QString show;
    QString folder;
    {
        const QMutexLocker lock(&m_mutex);
        show = m_projectFolder;
        folder = libraryFolder();
    }
    if (show.isEmpty())
        return false;
    QString fileName;
    for (const char *ext : {".fs", ".isf"}) {
        if (QFileInfo::exists(show + QLatin1Char('/') + name + QLatin1String(ext))) {
            fileName = name + QLatin1String(ext);
            break;
        }
    }
    if (fileName.isEmpty())
        return false;
    const bool ok =
        copyFileAtomic(show + QLatin1Char('/') + fileName, folder + QLatin1Char('/') + fileName);
    qInfo("[isf] '%s': the show's version %s ZOMO's library", qUtf8Printable(name),
          ok ? "now replaces the one in" : "could NOT be copied into");
    scan(folder);
    return ok;
}

int IsfLibrary::collectToProject(const QStringList &names)
{
    const QString show = projectFolder();
    if (show.isEmpty())
        return 0;
    const QString showAbs = QFileInfo(show).absoluteFilePath();
    int copied = 0;
    for (const QString &name : names) {
        QString path;
        {
            const QMutexLocker lock(&m_mutex);
            const int id = indexOfName(name);
            if (id >= 0)
                path = m_entries[id].path;
        }
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        if (info.absolutePath().compare(showAbs, Qt::CaseInsensitive) == 0)
            continue;
        const QString destination = show + QLatin1Char('/') + info.fileName();
        if (!QFileInfo::exists(destination) && copyFileAtomic(path, destination))
            ++copied;
    }
    if (copied > 0) {
        qInfo("[isf] SAVE: %d shader(s) the show uses copied into %s", copied,
              qUtf8Printable(show));
        scan(folder());
    }
    return copied;
}

int IsfLibrary::prewarm(const QStringList &names)
{
    QList<int> ids;
    for (const QString &name : names) {
        const int id = indexOfName(name);
        if (id >= 0 && !ids.contains(id))
            ids.append(id);
    }
    if (ids.isEmpty())
        return 0;
    m_prewarmJobs.fetch_add(1);
    QThreadPool::globalInstance()->start([this, ids] { runPrewarm(ids); }, 0);
    return int(ids.size());
}

void IsfLibrary::runPrewarm(const QList<int> &ids)
{
    QElapsedTimer timer;
    timer.start();
    int ready = 0;
    for (const int id : ids) {
        QByteArray text;
        {
            const QMutexLocker lock(&m_mutex);
            if (validIndex(id)) {
                m_entries[id].translateToHlsl();
                text = m_entries[id].hlsl;
            }
        }
        if (!compileIsfShaderCached(text, QStringLiteral("isf:%1").arg(id)).isEmpty())
            ++ready;
    }
    qInfo("[isf] prewarm: %d of %lld shader(s) ready in %lld ms", ready, qlonglong(ids.size()),
          timer.elapsed());
    const QMutexLocker lock(&m_jobMutex);
    m_prewarmJobs.fetch_sub(1);
    m_jobsDone.wakeAll();
}
