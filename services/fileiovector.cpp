#include "services/fileio.h"

#include "services/atomicfile.h"
#include "services/pathtools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>

#include <atomic>

namespace
{

std::atomic<int> exchangeCounter{0};

QMutex programMutex;
QString &programOverride()
{
    static QString program;
    return program;
}

QString vectorProgram()
{
    {
        QMutexLocker lock(&programMutex);
        if (!programOverride().isEmpty())
            return programOverride();
    }
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString exchangeFile(const char *extension)
{
    return QDir::tempPath() + QStringLiteral("/zomo-vec-%1-%2.%3")
                                  .arg(QCoreApplication::applicationPid())
                                  .arg(++exchangeCounter)
                                  .arg(QLatin1String(extension));
}

// Runs the child with separate arguments (no shell); "" when it finished in time.
QString runVectorChild(const QStringList &arguments, int limitMs)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setStandardOutputFile(QProcess::nullDevice());
    child.start(vectorProgram(), arguments);
    if (!child.waitForStarted(10000))
        return QStringLiteral("the PDF reader did not start");
    if (!child.waitForFinished(limitMs)) {
        child.kill();
        child.waitForFinished(3000);
        return QStringLiteral("the PDF reader took too long");
    }
    return QString();
}

QByteArray takeExchangeFile(const QString &path)
{
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
        file.close();
    }
    QFile::remove(path);
    return bytes;
}

QVariantMap failure(const QString &err)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("err"), err}};
}

} // namespace

void FileIO::setVectorProgramForTest(const QString &program)
{
    QMutexLocker lock(&programMutex);
    programOverride() = program;
}

QVariantMap FileIO::vectorInfo(const QString &path)
{
    const QString local = localPathOf(path);
    const QString suffix = QFileInfo(local).suffix().toLower();
    if (suffix == QLatin1String("eps"))
        return failure(QStringLiteral(
            "EPS is PostScript, and ZOMO does not read PostScript. In Illustrator: File > Save As "
            "> Adobe PDF, then import the PDF."));
    QFile file(local);
    if (local.isEmpty() || !file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("the file cannot be opened"));
    const QByteArray head = file.read(1024);
    file.close();
    if (!head.contains("%PDF")) {
        if (suffix == QLatin1String("ai"))
            return failure(QStringLiteral(
                "this .ai file has no PDF inside (an old Illustrator version, or Create PDF "
                "Compatible File was off). In Illustrator: File > Save As > Adobe PDF, then "
                "import the PDF."));
        return failure(QStringLiteral("this is not a PDF file"));
    }

    const QString answer = exchangeFile("json");
    const QString runError =
        runVectorChild({QStringLiteral("--vecinfo"),
                        QDir::toNativeSeparators(QFileInfo(local).absoluteFilePath()), answer},
                       30000);
    const QJsonObject info = QJsonDocument::fromJson(takeExchangeFile(answer)).object();
    if (info.isEmpty())
        return failure(runError.isEmpty() ? QStringLiteral("the file could not be read")
                                          : runError);
    if (info.value(QStringLiteral("ok")).toBool() != true)
        return failure(info.value(QStringLiteral("err")).toString());

    const QJsonArray pages = info.value(QStringLiteral("pages")).toArray();
    QVariantList lists[6];
    for (const QJsonValue &page : pages) {
        const QJsonArray numbers = page.toArray();
        for (int i = 0; i < 6; ++i)
            lists[i].append(numbers.at(i).toDouble(0));
    }
    return {{QStringLiteral("ok"), true},     {QStringLiteral("pages"), int(pages.size())},
            {QStringLiteral("pw"), lists[0]}, {QStringLiteral("ph"), lists[1]},
            {QStringLiteral("ax"), lists[2]}, {QStringLiteral("ay"), lists[3]},
            {QStringLiteral("aw"), lists[4]}, {QStringLiteral("ah"), lists[5]}};
}

QString FileIO::vectorRender(const QString &path, int page, int w, int h, bool art,
                             const QString &outPng)
{
    const QString source = localPathOf(path);
    const QString target = localPathOf(outPng);
    if (source.isEmpty() || target.isEmpty())
        return QStringLiteral("no file");
    if (w < 1 || h < 1 || w > 16384 || h > 16384)
        return QStringLiteral("the size must be 1..16384 px on each side");
    const QFileInfo targetInfo(target);
    if (!QDir().mkpath(targetInfo.absolutePath()))
        return QStringLiteral("cannot create the folder for ") + targetInfo.fileName();

    const int sentPage = page < 0 ? 0 : page;
    const QString sourceAbs = QFileInfo(source).absoluteFilePath();
    const QString answer = exchangeFile("png");
    const QString runError =
        runVectorChild({QStringLiteral("--vecrender"), QDir::toNativeSeparators(sourceAbs),
                        QString::number(sentPage), QString::number(w), QString::number(h),
                        art ? QStringLiteral("1") : QStringLiteral("0"), answer},
                       120000);
    const QByteArray bytes = takeExchangeFile(answer);
    if (bytes.startsWith("ERR:"))
        return QString::fromUtf8(bytes.mid(4));
    if (bytes.isEmpty())
        return runError.isEmpty() ? QStringLiteral("the page could not be rendered") : runError;
    QImage image;
    if (!image.loadFromData(bytes, "PNG"))
        return QStringLiteral("the rendered page could not be read");
    image = image.convertToFormat(QImage::Format_ARGB32);

    const QJsonObject recipe{{QStringLiteral("src"), QDir::fromNativeSeparators(sourceAbs)},
                             {QStringLiteral("page"), sentPage},
                             {QStringLiteral("art"), art}};
    image.setText(QStringLiteral("zomoVector"),
                  QString::fromUtf8(QJsonDocument(recipe).toJson(QJsonDocument::Compact)));

    const QString part = target + QLatin1String(partTempSuffix);
    if (!image.save(part, "PNG") || !moveFileReplace(part, target)) {
        QFile::remove(part);
        return QStringLiteral("cannot write ") + targetInfo.fileName();
    }
    qInfo("[vector] %s p%d %dx%d%s -> %s", qUtf8Printable(QFileInfo(source).fileName()), page + 1,
          w, h, art ? " (artwork)" : "", qUtf8Printable(targetInfo.absoluteFilePath()));
    return QString();
}

QVariantMap FileIO::vectorMeta(const QString &pngPath)
{
    QImageReader reader(localPathOf(pngPath));
    const QJsonObject recipe =
        QJsonDocument::fromJson(reader.text(QStringLiteral("zomoVector")).toUtf8()).object();
    if (recipe.isEmpty())
        return {};
    QVariantMap meta = recipe.toVariantMap();
    const QSize size = reader.size();
    meta.insert(QStringLiteral("w"), size.width());
    meta.insert(QStringLiteral("h"), size.height());
    return meta;
}
