#include "effects/isfknowledge.h"

#include "core/qmltypes.h"
#include "effects/isfshaderentry.h"
#include "engine/isfbudget.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

ZM_QML_TYPE(IsfKnowledge);

IsfKnowledge::IsfKnowledge(QObject *parent) : QObject(parent) {}

IsfKnowledge::~IsfKnowledge() = default;

int IsfKnowledge::count() const
{
    const QMutexLocker lock(&m_mutex);
    return int(m_patterns.size());
}

QString IsfKnowledge::shippedFolder() const
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/KNOWLEDGE/ISF");
}

QString IsfKnowledge::userFolder() const
{
    const QString candidate =
        QCoreApplication::applicationDirPath() + QStringLiteral("/KNOWLEDGE/ISF-MINE");
    if (QDir().mkpath(candidate)) {
        QFile probe(candidate + QStringLiteral("/.wtest"));
        if (probe.open(QIODevice::WriteOnly)) {
            probe.close();
            probe.remove();
            return candidate;
        }
    }
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base + QStringLiteral("/ZOMO/KNOWLEDGE/ISF-MINE");
}

bool IsfKnowledge::revealFolder()
{
    const QString folder = userFolder();
    QDir().mkpath(folder);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

int IsfKnowledge::scan()
{
    const QMutexLocker lock(&m_mutex);
    m_patterns.clear();
    scanFolder(shippedFolder(), false);
    scanFolder(userFolder(), true);
    emit changed();
    return int(m_patterns.size());
}

void IsfKnowledge::scanFolder(const QString &folder, bool user)
{
    const QMutexLocker lock(&m_mutex);
    const QDir dir(folder);
    if (!dir.exists())
        return;
    QStringList files = dir.entryList({QStringLiteral("*.fs"), QStringLiteral("*.isf")},
                                      QDir::Files | QDir::Readable, QDir::Unsorted);
    std::sort(files.begin(), files.end());
    for (const QString &f : std::as_const(files)) {
        IsfPattern p;
        p.name = QFileInfo(f).completeBaseName();
        p.path = dir.filePath(f);
        p.user = user;
        QFile in(p.path);
        if (!in.open(QIODevice::ReadOnly)) {
            p.error = QStringLiteral("cannot open");
        } else {
            QByteArray header;
            QByteArray body;
            if (!splitIsfHeader(in.readAll(), header, body)) {
                p.error = QStringLiteral("no ISF JSON header");
            } else {
                QJsonParseError e;
                const QJsonDocument doc = QJsonDocument::fromJson(header, &e);
                if (e.error != QJsonParseError::NoError || !doc.isObject()) {
                    p.error = QStringLiteral("bad JSON: %1").arg(e.errorString());
                } else {
                    const QJsonObject o = doc.object();
                    p.title = o.value(QLatin1String("DESCRIPTION")).toString().simplified();
                    for (const QJsonValue &t : o.value(QLatin1String("CATEGORIES")).toArray())
                        p.tags.append(t.toVariant().toString());
                }
            }
        }
        auto existing =
            std::find_if(m_patterns.begin(), m_patterns.end(), [&](const IsfPattern &q) {
                return q.name.compare(p.name, Qt::CaseInsensitive) == 0;
            });
        if (existing == m_patterns.end())
            m_patterns.append(p);
        else if (user || !existing->user)
            *existing = p;
    }
}

QString IsfKnowledge::index() const
{
    const QMutexLocker lock(&m_mutex);
    if (m_patterns.isEmpty())
        return QStringLiteral("(no ISF patterns installed)\n");
    QString out;
    for (const IsfPattern &p : m_patterns) {
        if (!p.error.isEmpty())
            continue;
        out += QStringLiteral("  %1 - %2")
                   .arg(p.name, p.title.isEmpty() ? QStringLiteral("(no description)") : p.title);
        if (!p.tags.isEmpty())
            out += QStringLiteral(" [%1]").arg(p.tags.join(QLatin1String(", ")));
        if (p.user)
            out += QStringLiteral(" (yours)");
        out += QLatin1Char('\n');
    }
    return out;
}

QVariantList IsfKnowledge::catalog() const
{
    const QMutexLocker lock(&m_mutex);
    QVariantList out;
    for (const IsfPattern &p : m_patterns) {
        QVariantMap m{{QStringLiteral("name"), p.name},
                      {QStringLiteral("title"), p.title},
                      {QStringLiteral("tags"), p.tags},
                      {QStringLiteral("user"), p.user}};
        if (!p.error.isEmpty())
            m.insert(QStringLiteral("error"), p.error);
        out.append(m);
    }
    return out;
}

QString IsfKnowledge::patternSource(const QString &name) const
{
    const QMutexLocker lock(&m_mutex);
    for (const IsfPattern &p : m_patterns) {
        if (p.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        QFile in(p.path);
        if (!in.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(in.readAll());
    }
    return {};
}

QString IsfKnowledge::spec() const
{
    const int capMb = int(kIsfBufferCapBytes >> 20);
    QStringList l;
    l << QStringLiteral("ZOMO ISF DIALECT - what this build actually runs.")
      << QStringLiteral(
             "A shader is one .fs file: a JSON header in the FIRST block comment, then GLSL ES.")
      << QStringLiteral(
             "It is compiled for the GPU when it loads (GLSL 4.50 core through the graphics "
             "driver), so plain GLSL maths works, and anything the driver cannot take "
             "fails with a message in SETUP.")
      << QString() << QStringLiteral("INPUTS - supported TYPE values:")
      << QStringLiteral("  float (with MIN/MAX/DEFAULT), bool, long (with LABELS and VALUES), "
                        "color ([r,g,b,a]), point2D ([x,y]) and image.")
      << QStringLiteral("NOT supported: audio, audioFFT (refused at load), IMPORTED images.")
      << QStringLiteral("At most %1 non-image inputs.").arg(kIsfMaxInputs)
      << QStringLiteral("Every effect sees exactly ONE incoming frame - the layer under it. When "
                        "several image inputs are declared, ZOMO feeds that same frame into each "
                        "of them.")
      << QString() << QStringLiteral("PASSES - multi-pass and frame history:")
      << QStringLiteral("  \"PASSES\": [ { \"TARGET\": \"buf\", \"PERSISTENT\": true, \"FLOAT\": "
                        "true }, { } ]")
      << QStringLiteral("A pass with a TARGET draws into its own buffer; later passes read that "
                        "name as a sampler2D. The pass without a TARGET draws the effect's output "
                        "and goes last.")
      << QStringLiteral("PERSISTENT keeps the buffer between frames: a pass that samples the very "
                        "buffer it writes reads what it wrote LAST frame - the mechanism behind "
                        "feedback, motion trails, fluid simulations and reaction-diffusion.")
      << QStringLiteral("But a LATER pass reading a buffer that an EARLIER pass wrote THIS FRAME "
                        "sees the new content. Only self-sampling looks one frame back.")
      << QStringLiteral("So a copy of the previous frame (motion detection, difference, trails): "
                        "write that copy in the LAST pass, after everything that needs the old "
                        "value has read it. Written first, it overwrites the history and the "
                        "effect then draws nothing, with no error anywhere.")
      << QStringLiteral("FLOAT gives a higher-precision buffer for accumulators and simulations.")
      << QStringLiteral(
             "WIDTH and HEIGHT are ISF expressions, recomputed every frame, over $WIDTH, "
             "$HEIGHT, the shader's own input names, + - * / ( ) and max min floor ceil "
             "abs sqrt pow mod (example: \"WIDTH\": \"$WIDTH/4\").")
      << QStringLiteral("Buffers start cleared to zero and belong to one effect instance: two "
                        "copies of the same shader on two layers never share history.")
      << QStringLiteral("Limits: %1 passes, %2 texture slots (image inputs + buffers together),")
             .arg(kIsfMaxPasses)
             .arg(kIsfMaxTextureSlots)
      << QStringLiteral("%1 MB of pass buffers per effect.").arg(capMb)
      << QStringLiteral("A TARGET name must not repeat an input's name.") << QString()
      << QStringLiteral("VARIABLES AND MACROS available in the shader body:")
      << QStringLiteral(
             "  RENDERSIZE - the size of the current pass's target, not of the composition.")
      << QStringLiteral(
             "  PASSINDEX - the running pass (0-based); one shader body serves all passes.")
      << QStringLiteral(
             "  TIME, TIMEDELTA, FRAMEINDEX - FRAMEINDEX counts this instance's own frames.")
      << QStringLiteral(
             "  WALLCLOCK - seconds since local midnight, fractional (0..86399.999), with "
             "the ready-made WALL_SECONDS, WALL_MINUTES, WALL_HOURS24 and WALL_HOURS12.")
      << QStringLiteral(
             "    WALLCLOCK is a ZOMO EXTENSION, not standard ISF: a shader using it will "
             "not compile elsewhere. It is the machine's clock, not the show clock, so "
             "two machines differ as much as their system clocks do: TIME serves "
             "anything that must look identical on master and backup, WALLCLOCK only "
             "tells the time.")
      << QStringLiteral("  isf_FragNormCoord - the normalised coordinate of the pixel.")
      << QStringLiteral(
             "  IMG_THIS_PIXEL(img), IMG_NORM_PIXEL(img, uv), IMG_PIXEL(img, px), "
             "IMG_SIZE(img) - IMG_SIZE returns the size of that image, so a quarter-size "
             "buffer reports its own.")
      << QStringLiteral("Write the result to gl_FragColor.") << QString()
      << QStringLiteral("ALPHA - the frame is PREMULTIPLIED on both sides of the shader:")
      << QStringLiteral(
             "What inputImage gives is colour already multiplied by alpha. A pixel that "
             "an effect above removed (Chroma Key, Luma Key, a mask) reads as black with "
             "alpha 0, never as the picture that was there, and a soft edge reads "
             "darkened by its alpha - so sampling .rgb alone is safe.")
      << QStringLiteral("gl_FragColor is written premultiplied as well: light added over a "
                        "transparent area must carry alpha (for example alpha = max(src.a, "
                        "trail.a)) or it is invisible there - trails, glows and particles running "
                        "off a keyed figure need that. A shader that returns vec4(rgb, 1.0) paints "
                        "the whole frame opaque.")
      << QString()
      << QStringLiteral("SOURCE COLOUR - when the effect should start from ONE colour (the dress, "
                        "the red light):")
      << QStringLiteral("Declare a color input for it, plus a float tolerance and a bool \"any "
                        "colour\" switch that turns the gate off. The operator picks that colour "
                        "with the eyedropper straight from the preview, so a colour input is worth "
                        "more than a hue slider.")
      << QStringLiteral("Compare colours in the Cb/Cr plane (chroma), not in RGB and not by hue: "
                        "brightness then leaves the match alone, and black and white (chroma near "
                        "0) do not stick to the key.")
      << QStringLiteral(
             "A keyer above the effect (Chroma Key) removes pixels for everything below; "
             "the gate only chooses where this effect starts.")
      << QStringLiteral("Pattern to copy: colour-seeded-trails.") << QString()
      << QStringLiteral(
             "HOUSE RULES - a shader here runs on a machine that is driving a live show:")
      << QStringLiteral(
             "\u00b7 No unbounded loops: any loop count is a small compile-time constant.")
      << QStringLiteral("\u00b7 No division by a value that can reach zero: clamp it first.")
      << QStringLiteral(
             "\u00b7 A blur or gather over many taps belongs in separate passes, not one "
             "huge loop (horizontal then vertical costs a fraction of a square kernel).")
      << QStringLiteral("\u00b7 Every input needs MIN/MAX/DEFAULT that make sense at the extremes: "
                        "the operator will drag the slider to the end, on air.")
      << QStringLiteral("\u00b7 Do not name an input after a GLSL function (mix, step, smooth...): "
                        "inputs become #define and such a name silently breaks the body.")
      << QStringLiteral("\u00b7 A persistent buffer that only ever accumulates will saturate: give "
                        "it a decay or a way back, otherwise the effect dies white after a minute "
                        "on air.");
    return l.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
