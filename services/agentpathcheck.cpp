#include "services/agentpathcheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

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

    // Judged as written (".." steps taken lexically) and where symlinks really lead.
    const QString written = QDir::cleanPath(path);
    if (insideKernelTree(written))
        return networkOrDevice;
    const QFileInfo info(written);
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
