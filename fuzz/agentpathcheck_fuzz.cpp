// Any path an agent asks to have read ("@" stands for a small tree made for the run; the second
// line is the kind): the check never crashes, and a path it admits leads to a plain file that
// lies in the show or home folder of that tree, below no hidden name, and nowhere else in it.
#include "services/agentpathcheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace
{

QString tree;

void write(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("00:00:01:00 marker\n");
}

void link(const QString &target, const QString &name)
{
    QFile::remove(name);
    QFile::link(target, name);
}

// The show folder with lists, a show file, a picture and a hidden folder; a folder outside
// it; a home folder with a hidden folder; links from the show folder out and into hiding.
void makeTree()
{
    tree = QDir::tempPath() + QStringLiteral("/zm-fuzz-agentpath");
    for (const char *name : {"show/a.txt", "show/b.zomo", "show/c.png", "show/sub/d.csv",
                             "show/.hidden/secret.txt", "outside/e.txt", "outside/f.zomo",
                             "home/g.txt", "home/.ssh/id.txt"})
        write(tree + QLatin1Char('/') + QLatin1String(name));
    link(tree + QStringLiteral("/outside"), tree + QStringLiteral("/show/out"));
    link(QStringLiteral(".hidden"), tree + QStringLiteral("/show/hid"));
    link(QStringLiteral("../outside/e.txt"), tree + QStringLiteral("/show/e.txt"));
    link(QStringLiteral("../home/.ssh/id.txt"), tree + QStringLiteral("/show/id.txt"));
    link(QStringLiteral("../show"), tree + QStringLiteral("/home/show"));
    setenv("HOME", QFile::encodeName(tree + QStringLiteral("/home")).constData(), 1);
    setAgentAllowedFolders({tree + QStringLiteral("/show")});
}

bool admittedPlace(const QString &real)
{
    if (!real.startsWith(tree + QLatin1Char('/')))
        return true; // beyond the tree only the fixed folders can admit, which it does not own
    const QString below = real.mid(tree.size() + 1);
    if (!below.startsWith(QLatin1String("show/")) && !below.startsWith(QLatin1String("home/")))
        return false;
    for (const QString &name : below.split(QLatin1Char('/'))) {
        if (name.startsWith(QLatin1Char('.')))
            return false;
    }
    return true;
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Qt warns about every name holding a NUL; the answer is what counts here.
    qInstallMessageHandler(quiet);
    makeTree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    text.replace(QLatin1Char('@'), tree);
    const qsizetype line = text.indexOf(u'\n');
    const QString path = line < 0 ? text : text.left(line);
    const QString kind = line < 0 ? QStringLiteral("list") : text.mid(line + 1);

    if (!agentPathProblem(path, kind).isEmpty())
        return 0;
    QString local = path.trimmed();
    if (local.startsWith(QLatin1String("file:")))
        local = QUrl(local, QUrl::TolerantMode).toLocalFile();
    const QFileInfo info(local);
    const QString real = info.canonicalFilePath();
    if (real.isEmpty() || !info.isFile() || !admittedPlace(real))
        std::abort();
    if (real.startsWith(QLatin1String("/proc/")) || real.startsWith(QLatin1String("/sys/")) ||
        real.startsWith(QLatin1String("/dev/")))
        std::abort();
    return 0;
}
