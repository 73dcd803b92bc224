// The LUT library's share of "--isftest": how a .cube file's input domain is read, and the
// fifty built-in looks (names, their place in the list, their cube and the shape of their
// colour functions). With ZOMO_LUTSHEET set it also draws a contact sheet of every look.
#include "diagnostics/isftestsections.h"
#include "diagnostics/selftestharness.h"
#include "engine/builtinlooks.h"
#include "engine/lutlibrary.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QTemporaryDir>
#include <QtDebug>

#include <cmath>
#include <memory>

namespace
{

const QString kBuiltinPrefix = QStringLiteral("ZOMO \u00b7 ");

void writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
}

// The value of channel `c` at node (r, g, b) of a 2-node cube; -1 for any other cube.
float nodeValue(const LutEntry &e, int r, int g, int b, int c)
{
    if (e.size != 2 || e.data.size() < 32)
        return -1.0f;
    return e.data[c + 4 * r + 8 * g + 16 * b];
}

bool near(float a, float b)
{
    return std::abs(a - b) < 0.0001f;
}

float luma(const float c[3])
{
    return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
}

void domainChecks(const ClaimPrinter &claim, LutLibrary &library)
{
    const auto entry = [&](const char *name) {
        return library.loadedEntry(library.indexOfName(QString::fromLatin1(name)));
    };
    const LutEntry plain = entry("a_plain"), dom02 = entry("b_dom02"), domhi = entry("c_domhi");
    const auto black = [](const LutEntry &e) { return nodeValue(e, 0, 0, 0, 0); };
    const auto white = [](const LutEntry &e) { return nodeValue(e, 1, 1, 1, 0); };
    qInfo("[selftest] isftest L87: plain black %.3f white %.3f; domain 0..2 black %.3f white %.3f "
          "(want 1, 0.5); domain 0.5..1.5 black %.3f white %.3f (want 1, 0.5)",
          double(black(plain)), double(white(plain)), double(black(dom02)), double(white(dom02)),
          double(black(domhi)), double(white(domhi)));
    claim(near(black(plain), 1) && near(white(plain), 0) && near(nodeValue(plain, 1, 0, 0, 1), 1),
          QStringLiteral("a LUT without DOMAIN lines is uploaded exactly as written"));
    claim(near(black(dom02), 1) && near(white(dom02), 0.5f),
          QStringLiteral("DOMAIN 0..2: black reads the table at 0 (1.0) and white at 1 of 2 (0.5) "
                         "- the outputs are not rescaled"));
    claim(near(black(domhi), 1) && near(white(domhi), 0.5f),
          QStringLiteral("DOMAIN 0.5..1.5: inputs below 0.5 clamp to the first node, white reads "
                         "the middle"));
}

void builtinChecks(const ClaimPrinter &claim, LutLibrary &library)
{
    const int n = builtinLookCount();
    const QStringList list = library.names();
    QSet<QString> unique;
    bool prefixed = true;
    for (int i = 0; i < n; ++i) {
        const QString name = builtinLookName(i);
        unique.insert(name);
        const QString listed = i + 1 < list.size() ? list[i + 1] : QString();
        prefixed = prefixed && listed == kBuiltinPrefix + name;
    }
    const LutEntry first =
        library.loadedEntry(library.indexOfName(kBuiltinPrefix + builtinLookName(0)));

    int outOfRange = 0, tinted = 0;
    QStringList identity, goingBack;
    for (int i = 0; i < n; ++i) {
        const QString name = builtinLookName(i);
        const QList<float> table = buildBuiltinLookTable(i, 17);
        float deviation = 0.0f;
        for (qsizetype node = 0; node * 4 + 3 < table.size(); ++node) {
            const float *v = table.constData() + node * 4;
            for (int c = 0; c < 3; ++c)
                if (!(v[c] >= 0.0f && v[c] <= 1.0f))
                    ++outOfRange;
            deviation = std::max(deviation, std::abs(v[0] - float(node % 17) / 16.0f) +
                                                std::abs(v[1] - float((node / 17) % 17) / 16.0f) +
                                                std::abs(v[2] - float(node / 289) / 16.0f));
        }
        if (table.isEmpty() || deviation < 0.05f)
            identity.append(name);
        if (name.startsWith(QLatin1String("B&W "))) {
            const float warm[3] = {0.8f, 0.3f, 0.1f};
            float out[3];
            applyBuiltinLook(i, warm, out);
            if (std::abs(out[0] - out[1]) > 0.0001f || std::abs(out[1] - out[2]) > 0.0001f)
                ++tinted;
        }
        if (builtinLookGroup(i) != QLatin1String("Effect")) {
            float previous = -1.0f;
            for (int k = 0; k <= 32; ++k) {
                const float grey[3] = {float(k) / 32.0f, float(k) / 32.0f, float(k) / 32.0f};
                float out[3];
                applyBuiltinLook(i, grey, out);
                const float l = luma(out);
                if (previous - 0.001f > l) {
                    goingBack.append(name);
                    break;
                }
                previous = l;
            }
        }
    }
    qInfo("[selftest] isftest builtin LUTs: %d, unique names %lld, listed first with the prefix "
          "%d, first cube %d^3 (%lld values), out of 0..1 %d, identity %lld [%s], tinted B&W %d, "
          "grey ramp going back %lld [%s]",
          n, qlonglong(unique.size()), int(prefixed), first.size, qlonglong(first.data.size()),
          outOfRange, qlonglong(identity.size()),
          qUtf8Printable(identity.join(QLatin1String(", "))), tinted, qlonglong(goingBack.size()),
          qUtf8Printable(goingBack.join(QLatin1String(", "))));
    claim(n == 50 && unique.size() == 50,
          QStringLiteral("50 built-in LUTs with 50 different names"));
    claim(prefixed && library.builtinCount() == 50,
          QStringLiteral("they come first in the Color LUT list as 'ZOMO \u00b7 <name>', also "
                         "next to the operator's own .cube files"));
    claim(first.size == 33 && first.data.size() == 33 * 33 * 33 * 4,
          QStringLiteral("choosing one builds a 33^3 cube - no file needed"));
    claim(outOfRange == 0, QStringLiteral("every built-in cube stays inside 0..1 (no NaN, nothing "
                                          "for the shader to clip)"));
    claim(identity.isEmpty(), QStringLiteral("every built-in look changes the picture (none is an "
                                             "accidental do-nothing)"));
    claim(tinted == 0, QStringLiteral("the B&W looks are neutral grey"));
    claim(goingBack.isEmpty(),
          QStringLiteral("a grey ramp never gets darker as the input gets brighter (except the "
                         "false-colour Effect looks)"));
}

QImage sheetSource()
{
    QImage source(qEnvironmentVariable("ZOMO_LUTSHEET_SRC"));
    if (source.isNull()) {
        source = QImage(320, 180, QImage::Format_RGB32);
        for (int y = 0; y < 180; ++y) {
            for (int x = 0; x < 320; ++x) {
                const QColor c =
                    y < 120
                        ? QColor::fromHsvF(float(x) / 320.0f,
                                           (1.0f - float(y) / 120.0f) * 0.8f + 0.2f,
                                           float(y) / 120.0f * 0.65f + 0.35f)
                        : QColor::fromRgbF(float(x) / 319.0f, float(x) / 319.0f, float(x) / 319.0f);
                source.setPixelColor(x, y, c);
            }
        }
    }
    return source.convertToFormat(QImage::Format_RGB32)
        .scaled(320, 180, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
        .copy(0, 0, 320, 180);
}

QImage graded(const QImage &source, int look)
{
    QImage out = source;
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const float in[3] = {float(qRed(line[x])) / 255.0f, float(qGreen(line[x])) / 255.0f,
                                 float(qBlue(line[x])) / 255.0f};
            float c[3];
            applyBuiltinLook(look, in, c);
            line[x] = qRgba(int(c[0] * 255.0f + 0.5f), int(c[1] * 255.0f + 0.5f),
                            int(c[2] * 255.0f + 0.5f), 255);
        }
    }
    return out;
}

void contactSheet(const QString &path)
{
    const int n = builtinLookCount();
    const QImage source = sheetSource();
    QImage sheet(1962, (n + 6) / 6 * 208 + 6, QImage::Format_RGB32);
    sheet.fill(QColor(24, 26, 30));
    QPainter p(&sheet);
    QFont font = p.font();
    font.setPixelSize(13);
    p.setFont(font);
    p.setPen(QColor(220, 224, 230));
    for (int i = 0; i <= n; ++i) {
        const int x = i % 6 * 326 + 6, y = i / 6 * 208 + 6;
        p.drawImage(x, y, i == 0 ? source : graded(source, i - 1));
        const QString label = i == 0 ? QStringLiteral("ORIGINAL")
                                     : QStringLiteral("%1  \u00b7  %2")
                                           .arg(builtinLookGroup(i - 1), builtinLookName(i - 1));
        p.drawText(QRect(x, i / 6 * 208 + 186, 320, 22), Qt::AlignCenter, label);
    }
    p.end();
    const bool saved = sheet.save(path);
    qInfo("[selftest] isftest LUT sheet -> %s (%d)", qUtf8Printable(path), int(saved));
}

void lutChecks(const ClaimPrinter &claim)
{
    QTemporaryDir folder;
    const QByteArray body = "1 1 1\n0 1 1\n1 0 1\n0 0 1\n1 1 0\n0 1 0\n1 0 0\n0 0 0\n";
    writeText(folder.filePath(QStringLiteral("a_plain.cube")), "LUT_3D_SIZE 2\n" + body);
    writeText(folder.filePath(QStringLiteral("b_dom02.cube")),
              "LUT_3D_SIZE 2\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 2 2\n" + body);
    writeText(folder.filePath(QStringLiteral("c_domhi.cube")),
              "LUT_3D_SIZE 2\nDOMAIN_MIN 0.5 0.5 0.5\nDOMAIN_MAX 1.5 1.5 1.5\n" + body);
    auto library = std::make_unique<LutLibrary>();
    library->scan(folder.path());
    domainChecks(claim, *library);
    builtinChecks(claim, *library);
    const QString sheet = qEnvironmentVariable("ZOMO_LUTSHEET");
    if (!sheet.isEmpty())
        contactSheet(sheet);
    library.reset();
}

[[maybe_unused]] const bool joined = setIsfTestLutChecks(&lutChecks);

} // namespace
