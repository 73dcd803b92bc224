#include "diagnostics/selftest.h"
#include "diagnostics/selftestharness.h"

#include "services/fileio.h"
#include "services/sharelock.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

int zmRunSaveTest()
{
    QTemporaryDir folder;
    if (!folder.isValid()) {
        qInfo("[selftest] SAVETEST RED: no temporary directory");
        return 1;
    }
    int failures = 0;
    const ClaimPrinter claim = ClaimPrinter::wordFirst("[selftest] savetest %s: %s", failures);
    FileIO io;
    const QString target = folder.filePath(QStringLiteral("SHOW.zomo"));
    const QString temp = target + QStringLiteral(".zomotmp");
    const QString first = QStringLiteral("{\"cues\":[1]}");
    const QString second = QStringLiteral("{\"cues\":[1,2,3]}");
    const QString third = QStringLiteral("{\"cues\":[9,9,9]}");

    claim(io.write(target, first), QStringLiteral("the first write returns true"));
    claim(io.read(target) == first, QStringLiteral("what we read back equals what we wrote"));
    claim(io.write(target, second), QStringLiteral("overwriting an existing file returns true"));
    claim(io.read(target) == second, QStringLiteral("the NEW content is what landed"));
    claim(!QFileInfo::exists(temp), QStringLiteral("the temp file is gone"));

    {
        // Held open without sharing, as another program holding the show would.
        ShareLock lock;
        if (!lock.open(QDir::toNativeSeparators(target), ShareLock::Mode::Exclusive)) {
            qInfo("[selftest] savetest SKIP: could not lock the target");
        } else {
            const bool wrote = io.write(target, third);
            lock.close();
            claim(!wrote, QStringLiteral("writing into a LOCKED target returns FALSE (not a silent "
                                         "success)"));
            claim(io.read(target) == second,
                  QStringLiteral("after the failure the OLD content is intact"));
            claim(!QFileInfo::exists(temp),
                  QStringLiteral("after the failure the temp file is gone"));
        }
    }

    claim(!io.write(folder.filePath(QStringLiteral("no/such/folder/SHOW.zomo")), first),
          QStringLiteral("writing into a folder that does not exist returns FALSE"));
    return reportVerdict("[selftest] SAVETEST %s (%d failures)", failures);
}

ZM_SELF_TEST(zmRunSaveTest);
