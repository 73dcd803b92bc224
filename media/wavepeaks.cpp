#include "media/wavepeaks.h"

#include "media/audiodecode16k.h"
#include "media/reloadgeneration.h"

#include <QDataStream>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

// The four bytes "ZMWV" as they lie in the file, read as a little-endian number.
constexpr quint32 peaksMagic =
    quint32('Z') | quint32('M') << 8 | quint32('W') << 16 | quint32('V') << 24;
constexpr qint32 peaksVersion = 1;
constexpr int samplesPerPeak = 16000 / wavePeaksPerSecond;

struct PeaksHeader {
    bool hasSound = false;
    double seconds = 0;
    quint32 count = 0;
};

bool readHeader(QDataStream &in, PeaksHeader *header)
{
    in.setByteOrder(QDataStream::LittleEndian);
    in.setFloatingPointPrecision(QDataStream::DoublePrecision);
    quint32 magic = 0;
    qint32 version = 0;
    qint32 rate = 0;
    qint32 hasSound = 0;
    double seconds = 0;
    qint32 count = 0;
    in >> magic >> version >> rate >> hasSound >> seconds >> count;
    if (in.status() != QDataStream::Ok || magic != peaksMagic || version != peaksVersion ||
        rate != wavePeaksPerSecond || quint32(count) > wavePeaksMaxBytes)
        return false;
    // A length that is not a number cannot come from the writer: the file is damaged.
    if (!std::isfinite(seconds) || seconds < 0)
        return false;
    header->hasSound = hasSound != 0;
    header->seconds = seconds;
    header->count = quint32(count);
    return true;
}

WavePeaksPtr makePeaks(const PeaksHeader &header, QByteArray data)
{
    auto peaks = std::make_shared<ZmWavePeaks>();
    peaks->hasSound = header.hasSound;
    peaks->seconds = header.seconds;
    peaks->peaks = std::move(data);
    return peaks;
}

} // namespace

QByteArray encodePeaksFile(const ZmWavePeaks &peaks)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::DoublePrecision);
    out << peaksMagic << peaksVersion << qint32(wavePeaksPerSecond)
        << qint32(peaks.hasSound ? 1 : 0) << peaks.seconds << qint32(peaks.peaks.size());
    out.writeRawData(peaks.peaks.constData(), int(peaks.peaks.size()));
    return bytes;
}

WavePeaksPtr decodePeaksFile(const QByteArray &bytes)
{
    QDataStream in(bytes);
    PeaksHeader header;
    if (!readHeader(in, &header))
        return {};
    if (quint64(bytes.size()) < quint64(wavePeaksHeaderBytes) + header.count)
        return {};
    return makePeaks(header, bytes.mid(wavePeaksHeaderBytes, qsizetype(header.count)));
}

WavePeaksPtr loadPeaksFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QDataStream in(&file);
    PeaksHeader header;
    if (!readHeader(in, &header))
        return {};
    // A damaged length is caught here before anything that large is allocated.
    if (quint64(file.size()) < quint64(wavePeaksHeaderBytes) + header.count)
        return {};
    QByteArray data = file.read(qint64(header.count));
    if (quint64(data.size()) != header.count)
        return {};
    return makePeaks(header, std::move(data));
}

bool savePeaksFile(const QString &path, const ZmWavePeaks &peaks)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = encodePeaksFile(peaks);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

WavePeaksPtr computePeaks(const QString &path, const std::atomic<bool> *cancel)
{
    std::vector<float> samples;
    QString error;
    const bool decoded = decodeAudio16kMono(stripReloadGeneration(path), samples, error, cancel);
    if (decoded && !samples.empty()) {
        auto peaks = std::make_shared<ZmWavePeaks>();
        const size_t count = (samples.size() + samplesPerPeak - 1) / samplesPerPeak;
        peaks->peaks.resize(qsizetype(count));
        for (size_t i = 0; i < count; ++i) {
            const size_t begin = i * samplesPerPeak;
            const size_t end = std::min(begin + samplesPerPeak, samples.size());
            float largest = 0;
            for (size_t s = begin; s < end; ++s)
                largest = std::max(largest, std::abs(samples[s]));
            // A NaN sample counts as silence; std::min keeps it from reaching the cast.
            const float level = largest >= 0 ? std::min(largest, 1.0f) : 0.0f;
            peaks->peaks[qsizetype(i)] = char(quint8(std::lround(level * 255.0f)));
        }
        peaks->seconds = double(samples.size()) / 16000.0;
        return peaks;
    }
    if (cancel && cancel->load())
        return {};
    auto silent = std::make_shared<ZmWavePeaks>();
    silent->hasSound = false;
    return silent;
}

WavePeaksPtr computePeaksIfSound(const QString &path)
{
    WavePeaksPtr peaks = computePeaks(path, nullptr);
    return peaks && peaks->hasSound ? peaks : WavePeaksPtr{};
}

QImage drawWavePeaks(const ZmWavePeaks &peaks, double start, double span, int width, int height,
                     quint32 rgb)
{
    const qsizetype n = peaks.peaks.size();
    if (width <= 0 || height <= 0 || !(span > 0) || n == 0 || !std::isfinite(start) ||
        !std::isfinite(span))
        return {};
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    const uchar red = uchar(rgb >> 16);
    const uchar green = uchar(rgb >> 8);
    const uchar blue = uchar(rgb);
    const int m = height - 1;
    const double step = span / width;
    const auto *levels = reinterpret_cast<const quint8 *>(peaks.peaks.constData());
    for (int x = 0; x < width; ++x) {
        const double t = start + step * x;
        const double first = std::floor(t * wavePeaksPerSecond);
        double end = std::ceil((t + step) * wavePeaksPerSecond);
        if (end <= first)
            end = first + 1;
        if (!std::isfinite(first) || !std::isfinite(end) || end <= 0 || first >= double(n))
            continue;
        const qsizetype a = qsizetype(std::max(first, 0.0));
        const qsizetype b = qsizetype(std::min(end, double(n)));
        const quint8 r = *std::max_element(levels + a, levels + b);
        const long u = std::lround(r / 255.0 * m * 0.5);
        const int top = std::max(0, int(std::floor(m * 0.5 - u)));
        const int bottom = std::min(m, int(std::ceil(u + m * 0.5)));
        for (int y = top; y <= bottom; ++y) {
            uchar *pixel = image.scanLine(y) + x * 4;
            pixel[0] = red;
            pixel[1] = green;
            pixel[2] = blue;
            pixel[3] = 255;
        }
    }
    return image;
}
