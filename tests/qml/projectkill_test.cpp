#include "fakelogic.h"
#include "projectkillshow.h"

#include "qml/showfilecodec.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace
{

QString textOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QByteArray b = f.readAll();
    b.replace("\r\n", "\n");
    return QString::fromUtf8(b);
}

// A child saves and autosaves in a loop and is killed at random moments, many times over. After
// every kill the show file and each autosave must be one whole version as it was written.
TEST(ProjectKill, EveryFileLeftOnDiskIsOneWholeVersion)
{
    qmlTestApplication();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dir = tmp.path() + QStringLiteral("/Kill");
    QDir().mkpath(dir);
    ProjectKillShow expected(dir);
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator rng(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));

    QElapsedTimer total;
    total.start();
    int rounds = 0;
    int checked = 0;
    int cutMidWrite = 0;
    // Ten kills at least, however slowly a loaded machine starts the child; more while time allows.
    for (; rounds < 10 || (rounds < 40 && total.elapsed() < 15000); ++rounds) {
        QProcess child;
        child.start(QStringLiteral(ZM_PROJECT_KILL_CHILD), {dir});
        ASSERT_TRUE(child.waitForStarted(5000));
        // Let it finish a few versions, then stop it somewhere inside the next ones.
        const int versions = rng.bounded(1, 4);
        int seen = 0;
        while (seen < versions && child.waitForReadyRead(5000)) {
            while (child.canReadLine()) {
                child.readLine();
                ++seen;
            }
        }
        ASSERT_EQ(child.state(), QProcess::Running) << child.readAllStandardError().toStdString();
        QElapsedTimer spin;
        spin.start();
        const qint64 delayNs = rng.bounded(0, 20000) * 1000;
        while (spin.nsecsElapsed() < delayNs) {
        }
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(5000));

        QStringList files = {dir + QStringLiteral("/Kill.zomo")};
        for (const QString &n : QDir(dir + QStringLiteral("/backups"))
                                    .entryList({QStringLiteral("autosave_*.zomo")}, QDir::Files))
            files << dir + QStringLiteral("/backups/") + n;
        for (const QString &file : files) {
            if (!QFileInfo::exists(file))
                continue;
            const QString text = textOf(file);
            const ShowFileCodec::Parsed parsed = ShowFileCodec::parse(text);
            ASSERT_TRUE(parsed.ok) << file.toStdString() << " round " << rounds;
            const int n = parsed.doc.value(QStringLiteral("comp"))
                              .toObject()
                              .value(QStringLiteral("w"))
                              .toInt();
            ASSERT_GT(n, 0);
            expected.setVersion(n);
            ASSERT_EQ(text, expected.logic.serializeProject(false)) << file.toStdString();
            ++checked;
        }
        // A temporary sibling left behind means the kill landed inside a write.
        QDirIterator temps(dir, {QStringLiteral("*.zomotmp")}, QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        if (temps.hasNext()) {
            ++cutMidWrite;
            while (temps.hasNext())
                QFile::remove(temps.next());
        }
        const QString marker = dir + QStringLiteral("/backups/.zomo-session.json");
        if (QFileInfo::exists(marker)) {
            EXPECT_TRUE(QJsonDocument::fromJson(textOf(marker).toUtf8()).isObject());
        }
    }
    std::printf("%d kills, %d inside a write, %d files checked\n", rounds, cutMidWrite, checked);
    EXPECT_GE(checked, rounds);
}

} // namespace
