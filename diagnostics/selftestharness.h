#pragma once

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <span>

class QTextStream;

// Every built-in self-test reads the same way: one line per claim under the test's tag, a
// verdict line last, exit code 0 for GREEN and 1 for RED or for a run that could not happen.

// Prints one claim through the info log: `okFormat` or `failFormat` with the sentence (UTF-8)
// in place of "%s"; a false claim adds one to `failures`.
void reportClaim(const char *okFormat, const char *failFormat, int &failures, bool ok,
                 const QString &sentence);

// A test's claim printer, bound to its tag and its failure counter. Sentences that begin
// "SETUP: " or "CONTROL: " are claims like any other; only the test decides to stop on them.
class ClaimPrinter
{
public:
    // "[tag]   ok: %s" and "[tag] FAIL: %s".
    ClaimPrinter(const QString &tag, int &failures);
    // Both formats given whole, each with one "%s" for the sentence.
    ClaimPrinter(QByteArray okFormat, QByteArray failFormat, int &failures);
    // The older form: one format with two "%s", the first filled with "OK  " or "FAIL", e.g.
    // "[selftest] decksrctest %s: %s".
    static ClaimPrinter wordFirst(QByteArray format, int &failures);

    void operator()(bool ok, const QString &sentence) const;
    // Prints only a failed claim; returns `ok` so a chain of dependent checks can stop.
    bool failOnly(bool ok, const QString &sentence) const;

    int failures() const { return *m_failures; }
    QByteArray okFormat() const { return m_okFormat; }
    QByteArray failFormat() const { return m_failFormat; }

private:
    ClaimPrinter(QByteArray okFormat, QByteArray failFormat, int &failures, bool wordFirst);

    QByteArray m_okFormat;
    QByteArray m_failFormat;
    int *m_failures;
    bool m_wordFirst = false;
};

// "GREEN" when nothing failed, else "RED".
const char *verdictWord(int failures);
// 0 for GREEN, 1 for RED.
int verdictExitCode(int failures);
// Prints the verdict line, `format` filled with the verdict word and the failure count (e.g.
// "[selftest] SAVETEST %s (%d failures)"), and returns the exit code.
int reportVerdict(const char *format, int failures);

// The pipeline bench's line: "[selftest] %s" to the log and, while a report stream is set, the
// bare text and a newline to the report, flushed at once.
void selfTestLog(const QString &text);
// The report the bench writes beside the log; null when none is open.
void setSelfTestReportStream(QTextStream *stream);

// One layer of the deck layer block (34 numbers) at its neutral values: full size, opaque,
// visible, no effect, normal speed.
QList<double> defaultPackedLayers();

// A red solid layer in the map form the deck layer builder reads, with the given effect text.
QVariantMap makeSolidTestLayer(const QString &fx);

// Each of red, green and blue within `tolerance` of r, g, b (inclusive).
bool colorNear(const QColor &c, int r, int g, int b, int tolerance);

// Processes pending events until `ms` have passed, so timers, queued signals and sockets work
// although the test runs before any event loop.
void pumpEventsFor(int ms);

// Runs a local event loop that a single-shot timer of `ms` ends; nothing ends it earlier.
void waitWithEvents(int ms);

// The status code of a raw HTTP answer: the three bytes after its first blank read as a number;
// 0 when there is no blank, it is the first byte, or the bytes are not a number.
int httpStatusOf(const QByteArray &answer);

// A slot for any signal that counts its emissions into `counter`.
inline auto countingSlotImpl(int &counter)
{
    return [&counter](auto &&...) { ++counter; };
}

// What the best video stream of a media file says about itself.
struct MediaFileProbe {
    double fps = 0;         // average rate, else the real base rate
    double durationSec = 0; // 0 when the container does not know
    int width = 0;
    int height = 0;
};

// Reads the file with FFmpeg's demuxer; true only when rate, width and height are all positive.
bool probeMediaFile(const QString &path, MediaFileProbe &probe);

// Runs the ffmpeg program on the file and returns "codec WxH" of its first video stream, or "?".
QString probeVideoInfo(const QString &ffmpegPath, const QString &mediaPath);

// The ffmpeg program that makes and probes the tests' media: the one beside the executable,
// else the one on PATH; empty when there is none.
QString ffmpegProgramPath();
// The FAIL sentence of a test that cannot make its media.
inline constexpr const char *ffmpegMissingSentence = "ffmpeg is not next to the app or on PATH";
// ffmpegProgramPath(), or a FAIL claim saying it is missing and an empty text.
QString requireFfmpeg(const ClaimPrinter &claim);

// Fixtures that single tests connect to one signal of the component under test.

// Split export: per name, how often it was announced and its last flag and text.
struct NameRecord {
    int emissions = 0;
    bool lastFlag = false;
    QString lastText;
};
inline auto nameRecorder(QHash<QString, NameRecord> &records)
{
    return [&records](const QString &name, const QString &text, bool flag) {
        NameRecord &r = records[name];
        ++r.emissions;
        r.lastFlag = flag;
        r.lastText = text;
    };
}

// Show transfer: the result and a done flag.
struct ResultCatch {
    bool done = false;
    bool ok = false;
    QString text;
};
inline auto resultCatcher(ResultCatch &c)
{
    return [&c](bool ok, const QString &text) {
        c.ok = ok;
        c.text = text;
        c.done = true;
    };
}

// DMX: every emission as one row.
struct RecordedRow {
    QString text;
    int a = 0;
    int b = 0;
    int c = 0;
    bool operator==(const RecordedRow &) const = default;
};
inline auto rowRecorder(QList<RecordedRow> &rows)
{
    return [&rows](const QString &text, int a, int b, int c) { rows.append({text, a, b, c}); };
}

// Live recording: the finish report and a done flag.
struct FinishCatch {
    bool done = false;
    bool ok = false;
    QString text;
    qint64 value = 0;
};
inline auto finishCatcher(FinishCatch &c)
{
    return [&c](bool ok, const QString &text, qint64 value) {
        c.ok = ok;
        c.text = text;
        c.value = value;
        c.done = true;
    };
}

// Shader test: fills the constants around the caller's slots 4 to 11 (28 floats at least;
// a shorter block is left untouched).
void fillShaderTestConstants(std::span<float> block, float a, float b);
inline auto shaderConstantFiller(float a, float b)
{
    return [a, b](std::span<float> block) { fillShaderTestConstants(block, a, b); };
}
