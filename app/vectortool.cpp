#include "app/vectortool.h"

#include "services/pdfpages.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <climits>

namespace
{

constexpr int kMaxPages = 999;

// A decimal unsigned integer, or 0 for any other text (signs, spaces, overflow included).
quint32 readUnsigned(const char *text)
{
    const QByteArray digits(text);
    if (digits.isEmpty())
        return 0;
    quint64 value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + quint64(c - '0');
        if (value > 0xFFFFFFFFull)
            return 0;
    }
    return quint32(value);
}

// The PDF functions take ints; anything beyond is out of range for them anyway.
int toIntClamped(quint32 value)
{
    return value > quint32(INT_MAX) ? INT_MAX : int(value);
}

int writeAnswer(const char *outputPath, const QByteArray &bytes)
{
    QFile out(QFile::decodeName(outputPath));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 2;
    out.write(bytes);
    return 0;
}

int pageInfoMode(char **argv)
{
    const PdfPageInfo info = pdfPageInfo(QFile::decodeName(argv[2]), kMaxPages);
    QJsonArray pages;
    for (const std::array<double, 6> &box : info.pages) {
        QJsonArray numbers;
        for (const double n : box)
            numbers.append(n);
        pages.append(numbers);
    }
    // QJsonObject keeps its keys sorted, which is the answer's order: "err", "ok", "pages".
    const QJsonObject answer{{QStringLiteral("err"), info.error},
                             {QStringLiteral("ok"), info.ok},
                             {QStringLiteral("pages"), pages}};
    return writeAnswer(argv[3], QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

int renderMode(char **argv)
{
    const int pageIndex = toIntClamped(readUnsigned(argv[3]));
    const int width = toIntClamped(readUnsigned(argv[4]));
    const int height = toIntClamped(readUnsigned(argv[5]));
    const bool artBox = QByteArray(argv[6]) == "1";
    QByteArray png;
    const QString error =
        renderPdfPage(QFile::decodeName(argv[2]), pageIndex, width, height, artBox, &png);
    return writeAnswer(argv[7], error.isEmpty() ? png : QByteArray("ERR:") + error.toUtf8());
}

} // namespace

int vectorToolMain(int argc, char **argv)
{
    if (argc < 0 || !argv)
        return 2;
    const QByteArray mode = argc > 1 && argv[1] ? QByteArray(argv[1]) : QByteArray();
    if (mode == "--vecinfo" && argc >= 4)
        return pageInfoMode(argv);
    if (mode == "--vecrender" && argc >= 8)
        return renderMode(argv);
    return 2;
}
