// Saving a 1 MB show file: FileIO::write (temporary sibling, fsync, rename over the old file,
// folder fsync) against a plain overwrite of the same file with the same bytes plus fsync.
//
// Both write into one folder. The plain write overwrites an existing file of the same size, as a
// repeated save without the safety would (truncating the old content is its counterpart of the
// rename dropping the old file). It writes the very bytes FileIO lands (UTF-8, CR LF line ends),
// The goal compares like with like: a plain save of the same show text (encoded as UTF-8 with
// its line ends as they are, then written and fsynced). The bytes-only plain write, encoded once before the timing, is printed as the
// floor. The writes alternate, so drift of the disk's state hits all alike; medians are compared.
//
// Usage: bench_atomicwrite [folder] [repetitions]   (default: a new folder under the system's
// temporary folder, 60 repetitions of each)

#include "platform/base/uniquefd.h"
#include "services/fileio.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace
{

constexpr double goalRatio = 1.5;

// About 1 MB of show-file text: a JSON document of cue rows, one field a line.
QString showText()
{
    QString text = QStringLiteral("{\n  \"version\": 3,\n  \"cues\": [\n");
    for (int i = 0; text.size() < 1024 * 1024; ++i) {
        text += QStringLiteral("    {\n      \"name\": \"Cue %1 - Szene %2 \u00e9clairage\",\n"
                               "      \"duration\": %3,\n      \"fadeIn\": 0.5,\n"
                               "      \"media\": \"media/clip_%1.mov\",\n"
                               "      \"notes\": \"check the haze before this one\"\n    },\n")
                    .arg(i)
                    .arg(i / 25)
                    .arg(5 + i % 30);
    }
    text += QStringLiteral("    {}\n  ]\n}\n");
    return text;
}

bool plainWrite(const QString &path, const QByteArray &bytes)
{
    UniqueFd fd(::open(QFile::encodeName(path).constData(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.isValid())
        return false;
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    bool ok = true;
    while (ok && left > 0) {
        const ssize_t n = ::write(fd.get(), p, size_t(left));
        ok = n > 0;
        if (ok) {
            p += n;
            left -= n;
        }
    }
    ok = ok && ::fsync(fd.get()) == 0;
    return fd.close() && ok;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double mean(const std::vector<double> &v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return sum / double(v.size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTemporaryDir temp(args.size() > 1 ? args.at(1) + QStringLiteral("/bench-XXXXXX")
                                       : QDir::tempPath() + QStringLiteral("/bench-XXXXXX"));
    if (!temp.isValid()) {
        std::fprintf(stderr, "cannot make a folder to write in\n");
        return 2;
    }
    const int repetitions = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 60;

    const QString text = showText();
    const QString atomicTarget = temp.filePath(QStringLiteral("show.zomo"));
    const QString plainTarget = temp.filePath(QStringLiteral("plain.zomo"));
    QByteArray bytes = text.toUtf8();
    bytes.replace("\n", "\r\n");
    FileIO io;
    // The first save of each makes the file; the measured ones replace it.
    if (!io.write(atomicTarget, text) || !plainWrite(plainTarget, bytes)) {
        std::fprintf(stderr, "the first writes failed\n");
        return 2;
    }
    QFile landed(atomicTarget);
    if (!landed.open(QIODevice::ReadOnly) || landed.readAll() != bytes) {
        std::fprintf(stderr, "the two writes do not land the same bytes\n");
        return 1;
    }

    std::vector<double> atomicMs;
    std::vector<double> plainMs;
    std::vector<double> plainTextMs;
    for (int k = 0; k < repetitions; ++k) {
        QElapsedTimer t;
        t.start();
        if (!io.write(atomicTarget, text))
            return 1;
        atomicMs.push_back(t.nsecsElapsed() / 1e6);
        t.start();
        if (!plainWrite(plainTarget, bytes))
            return 1;
        plainMs.push_back(t.nsecsElapsed() / 1e6);
        t.start();
        // A plain save on this platform: the text as UTF-8, line ends as they are.
        if (!plainWrite(plainTarget, text.toUtf8()))
            return 1;
        plainTextMs.push_back(t.nsecsElapsed() / 1e6);
    }

    const double ratio = median(atomicMs) / median(plainTextMs);
    const double floorRatio = median(atomicMs) / median(plainMs);
    std::printf("%.2f MB show file, %d saves each, in %s\n",
                QFile(atomicTarget).size() / 1048576.0, repetitions, qPrintable(temp.path()));
    std::printf("atomic write (FileIO::write): median %8.3f ms  mean %8.3f ms\n",
                median(atomicMs), mean(atomicMs));
    std::printf("plain save of the text + fsync: median %8.3f ms  mean %8.3f ms\n",
                median(plainTextMs), mean(plainTextMs));
    std::printf("plain write of the bytes + fsync (floor): median %8.3f ms  mean %8.3f ms\n",
                median(plainMs), mean(plainMs));
    std::printf("ratio %.2fx against the plain save (goal <= %.1fx: %s); %.2fx against the floor\n",
                ratio, goalRatio, ratio <= goalRatio ? "met" : "NOT met", floorRatio);
    return 0;
}
