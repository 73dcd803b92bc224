#include "services/agentpathcheck.h"

#include "services/pathtools.h"
#include "services/userdatadir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace
{

const QString networkOrDevice = QStringLiteral(
    "network and device paths (\\\\server\\...) are not read for an agent - copy the file to "
    "this machine first");

// Kernel trees whose "files" are live process and device state, the counterpart of device
// paths: an agent never has them read.
bool insideKernelTree(const QString &cleanAbsolute)
{
    static const QStringList roots = {QStringLiteral("/proc"), QStringLiteral("/sys"),
                                      QStringLiteral("/dev"), QStringLiteral("/run")};
    // Removable disks are mounted under /run/media on some systems.
    if (cleanAbsolute.startsWith(QLatin1String("/run/media/")))
        return false;
    for (const QString &root : roots) {
        if (cleanAbsolute == root || cleanAbsolute.startsWith(root + QLatin1Char('/')))
            return true;
    }
    return false;
}

bool isKernelFileSystem(unsigned long type)
{
    switch (type) {
    case 0x9fa0:     // proc
    case 0x62656572: // sysfs
    case 0x1cd1:     // devpts
    case 0x64626720: // debugfs
    case 0x74726163: // tracefs
    case 0x73636673: // securityfs
    case 0x27e0eb:   // cgroup
    case 0x63677270: // cgroup2
    case 0xcafe4a11: // bpf
    case 0x62656570: // configfs
    case 0xde5e81e4: // efivarfs
    case 0x6165676c: // pstore
        return true;
    default:
        return false;
    }
}

bool isNetworkFileSystem(unsigned long type)
{
    switch (type) {
    case 0x6969:     // nfs
    case 0x517b:     // smb
    case 0xff534d42: // cifs
    case 0xfe534d42: // smb2
    case 0x73757245: // coda
    case 0x5346414f: // afs
    case 0x6b414653: // kafs
    case 0x01021997: // 9p
    case 0x00c36400: // ceph
    case 0x564c:     // ncp
        return true;
    default:
        return false;
    }
}

// The mount point holding path: the highest folder above it on the same device.
QString mountPointOf(const QString &path)
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return path;
    QString current = path;
    for (;;) {
        const QString parent = QFileInfo(current).absolutePath();
        struct stat up {
        };
        if (parent == current || ::stat(QFile::encodeName(parent).constData(), &up) != 0 ||
            up.st_dev != st.st_dev)
            return current;
        current = parent;
    }
}

// The path with its "." and ".." steps taken as the kernel takes them: ".." at the root stays
// at the root (the platform's cleaning keeps a leading "/..").
QString lexicalPath(const QString &absolute)
{
    QString clean = QDir::cleanPath(absolute);
    while (clean == QLatin1String("/..") || clean.startsWith(QLatin1String("/../")))
        clean = clean.size() == 3 ? QStringLiteral("/") : clean.mid(3);
    return clean;
}

QMutex allowedMutex;
QStringList &allowedFolders()
{
    static QStringList folders;
    return folders;
}

const QString outsideFolders = QStringLiteral(
    "files outside the show, data, home and removable-media folders are not read for an agent - "
    "copy the file into the show folder first");
const QString hiddenName = QStringLiteral(
    "hidden files and folders (names that start with \".\") are not read for an agent");

// A folder that may admit paths: absolute, and not the whole file system.
bool usableRoot(const QString &cleanAbsolute)
{
    return cleanAbsolute.startsWith(QLatin1Char('/')) && cleanAbsolute != QLatin1String("/");
}

// Every folder an agent may read from, each as given and, when it differs, as the folder its
// symlinks lead to, so that both a written path and a resolved one meet their folder.
QStringList readableRoots()
{
    QStringList given;
    {
        QMutexLocker lock(&allowedMutex);
        given = allowedFolders();
    }
    given << userDataDir() << QDir::homePath() << QStringLiteral("/media")
          << QStringLiteral("/mnt") << QStringLiteral("/run/media");
    QStringList roots;
    for (const QString &folder : std::as_const(given)) {
        const QString clean = lexicalPath(folder);
        if (!usableRoot(clean))
            continue;
        roots.append(clean);
        const QString real = QFileInfo(clean).canonicalFilePath();
        if (usableRoot(real) && real != clean)
            roots.append(real);
    }
    return roots;
}

enum class Place { Outside, Hidden, Inside };

// Where a clean absolute path lies: inside a root with no hidden name below it, inside one
// only through a hidden name, or outside every root.
Place placeOf(const QString &path, const QStringList &roots)
{
    Place place = Place::Outside;
    for (const QString &root : roots) {
        if (path == root) // the folder itself; it is no file, the existence check answers
            return Place::Inside;
        if (!path.startsWith(root) || path.at(root.size()) != QLatin1Char('/'))
            continue;
        const QStringList below = path.mid(root.size() + 1).split(QLatin1Char('/'));
        const bool hidden = std::any_of(below.cbegin(), below.cend(), [](const QString &name) {
            return name.startsWith(QLatin1Char('.'));
        });
        if (!hidden)
            return Place::Inside;
        place = Place::Hidden;
    }
    return place;
}

QString placeProblem(const QString &path, const QStringList &roots)
{
    switch (placeOf(path, roots)) {
    case Place::Inside:
        return QString();
    case Place::Hidden:
        return hiddenName;
    case Place::Outside:
        break;
    }
    return outsideFolders;
}

const QStringList &listSuffixes()
{
    static const QStringList suffixes = {QStringLiteral("txt"), QStringLiteral("csv"),
                                         QStringLiteral("tsv"), QStringLiteral("edl"),
                                         QStringLiteral("xml"), QStringLiteral("fcpxml")};
    return suffixes;
}

} // namespace

QString agentPathProblem(const QString &pathArg, const QString &kind)
{
    QString path = pathArg.trimmed();
    if (path.isEmpty())
        return QStringLiteral("no path given");
    if (path.startsWith(QLatin1String("file:"))) {
        const QString local = QUrl(path, QUrl::TolerantMode).toLocalFile();
        if (!local.isEmpty())
            path = QDir::fromNativeSeparators(local);
    }

    // Share and device forms, in either separator ("\\server\x", "//server/x", "\\.\dev").
    QString backslashed = path;
    backslashed.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (backslashed.startsWith(QLatin1String("\\\\")))
        return networkOrDevice;

    if (!path.startsWith(QLatin1Char('/')))
        return QStringLiteral("give the full path of a file on this machine (/...)");

    // Judged as written (".." steps taken lexically) and where symlinks really lead. A path
    // outside the folders is refused before its existence is looked at, so an agent cannot
    // learn what exists elsewhere.
    const QStringList roots = readableRoots();
    const QString written = lexicalPath(path);
    if (insideKernelTree(written))
        return networkOrDevice;
    const QString writtenProblem = placeProblem(written, roots);
    if (!writtenProblem.isEmpty())
        return writtenProblem;
    // Resolved from the path as given, as the reader's open() will: after a symlink, ".." climbs
    // from the link's target, not from the link.
    const QFileInfo info(path);
    const QString real = info.canonicalFilePath();
    if (!real.isEmpty()) {
        if (insideKernelTree(real))
            return networkOrDevice;
        struct statfs fs {
        };
        if (::statfs(QFile::encodeName(real).constData(), &fs) == 0) {
            const auto type = static_cast<unsigned long>(fs.f_type);
            if (isKernelFileSystem(type))
                return networkOrDevice;
            if (isNetworkFileSystem(type))
                return QStringLiteral("drive %1: is a network drive - copy the file to this "
                                      "machine first")
                    .arg(mountPointOf(real));
        }
        const QString realProblem = placeProblem(real, roots);
        if (!realProblem.isEmpty())
            return realProblem;
    }
    if (real.isEmpty() || !info.isFile())
        return QStringLiteral("no such file");

    const QString suffix = info.suffix().toLower();
    if (kind == QLatin1String("show")) {
        return suffix == QLatin1String("zomo") ? QString()
                                               : QStringLiteral("a ZOMO show is a .zomo file");
    }
    if (!listSuffixes().contains(suffix))
        return QStringLiteral("only a marker or timecode list export is read (.txt .csv .tsv .edl "
                              ".xml .fcpxml), not .%1")
            .arg(suffix);
    if (info.size() > agentListMaxBytes)
        return QStringLiteral("the file is too big for a marker or timecode list (8 MB at most)");
    return QString();
}

void setAgentAllowedFolders(const QStringList &folders)
{
    QStringList kept;
    for (const QString &folder : folders) {
        const QString clean = lexicalPath(localPathOf(folder.trimmed()));
        if (usableRoot(clean) && !kept.contains(clean))
            kept.append(clean);
    }
    QMutexLocker lock(&allowedMutex);
    allowedFolders() = kept;
}

QStringList agentAllowedFolders()
{
    QMutexLocker lock(&allowedMutex);
    return allowedFolders();
}
