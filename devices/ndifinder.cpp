#include "devices/ndifinder.h"

#include "platform/ndi/ndiapi.h"

#include <QElapsedTimer>

#include <chrono>
#include <mutex>

namespace {

std::mutex g_finderMutex;
std::unique_ptr<NdiFinder> g_finder;
qint64 g_createdMs = 0;

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Under the finder mutex.
NdiFinder *sharedNdiFinder()
{
    if (g_finder)
        return g_finder.get();
    initNdiOnce();
    g_finder = ndiApi()->createFinder();
    if (!g_finder) {
        qWarning("[ndi] find_create FAILED - the source list will stay empty");
        return nullptr;
    }
    g_createdMs = steadyMs();
    return g_finder.get();
}

} // namespace

void warmNdiFinder()
{
    std::lock_guard lock(g_finderMutex);
    sharedNdiFinder();
}

bool ndiFinderExists()
{
    std::lock_guard lock(g_finderMutex);
    return g_finder != nullptr;
}

qint64 ndiFinderCreatedMs()
{
    std::lock_guard lock(g_finderMutex);
    return g_createdMs;
}

QVariantList listNdiSources()
{
    QElapsedTimer started;
    started.start();
    std::lock_guard lock(g_finderMutex);
    NdiFinder *finder = sharedNdiFinder();
    if (!finder)
        return {};
    if (steadyMs() - g_createdMs < 2000)
        finder->waitForSources(300);
    QVariantList rows;
    for (const NdiSourceInfo &s : finder->currentSources()) {
        const QString name = QString::fromUtf8(s.name);
        if (name.isEmpty())
            continue;
        rows.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("id"), QStringLiteral("ndi://") + name}});
    }
    qInfo("[ndi] source list: %d found in %lld ms", int(rows.size()), (long long)started.elapsed());
    return rows;
}

void resetNdiFinder()
{
    std::lock_guard lock(g_finderMutex);
    g_finder.reset();
    g_createdMs = 0;
}
