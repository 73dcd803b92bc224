#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <memory>
#include <vector>

// A private sound server for one test: its own socket, runtime folder and two null sinks, one
// the engine plays into ("zmtest_out") and one that stands in for a microphone ("zmtest_in").
// The process's PULSE_SERVER points at it while it lives.
class PulseDaemon
{
public:
    PulseDaemon()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty() || !m_dir.isValid())
            return;
        m_socket = m_dir.filePath(QStringLiteral("native"));
        QFile config(m_dir.filePath(QStringLiteral("test.pa")));
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write(
            QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
                           "load-module module-null-sink sink_name=zmtest_out rate=48000 "
                           "channels=2 format=float32le\n"
                           "load-module module-null-sink sink_name=zmtest_in rate=48000 channels=2 "
                           "format=float32le\n"
                           "set-default-sink zmtest_out\n")
                .arg(m_socket)
                .toUtf8());
        config.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("PULSE_STATE_PATH"), m_dir.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.remove(QStringLiteral("PULSE_SERVER"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program,
                        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                         QStringLiteral("--system=false"), QStringLiteral("--exit-idle-time=-1"),
                         QStringLiteral("--disallow-exit"), QStringLiteral("--log-target=stderr"),
                         QStringLiteral("--log-level=error"), QStringLiteral("-F"),
                         config.fileName()});
        if (!m_process.waitForStarted(5000))
            return;
        qputenv("PULSE_SERVER", server().toUtf8());
        // Ready once a client gets through.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000 && m_process.state() == QProcess::Running) {
            if (pactl({QStringLiteral("info")})) {
                m_ok = true;
                break;
            }
            m_process.waitForFinished(20);
        }
    }

    ~PulseDaemon()
    {
        qunsetenv("PULSE_SERVER");
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    bool ok() const { return m_ok; }
    QString server() const { return QStringLiteral("unix:") + m_socket; }

    bool pactl(const QStringList &args, QString *out = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PULSE_SERVER"), server());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("pactl"), args);
        if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return false;
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        return true;
    }

    // The index of the null-sink module that made `sink`, or "".
    QString moduleOf(const QString &sink)
    {
        QString list;
        if (!pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")},
                   &list))
            return {};
        for (const QString &line : list.split(QLatin1Char('\n'))) {
            if (line.contains(QStringLiteral("sink_name=") + sink))
                return line.section(QLatin1Char('\t'), 0, 0);
        }
        return {};
    }

private:
    QTemporaryDir m_dir;
    QString m_socket;
    QProcess m_process;
    bool m_ok = false;
};

// A blocking float32 stereo 48 kHz stream on the private server: records a source or plays
// into a sink.
class PulseSimple
{
public:
    PulseSimple(const char *device, bool record)
    {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
        pa_buffer_attr attr;
        attr.maxlength = uint32_t(-1);
        // A short playback buffer: playing starts once 50 ms are queued, not 2 s.
        attr.tlength = record ? uint32_t(-1) : 48 * 8 * 50;
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = 48 * 8 * 5; // 5 ms fragments: reads follow the sink closely
        int error = 0;
        m_s = pa_simple_new(nullptr, "zomo-test", record ? PA_STREAM_RECORD : PA_STREAM_PLAYBACK,
                            device, "test", &spec, nullptr, &attr, &error);
    }
    ~PulseSimple()
    {
        if (m_s)
            pa_simple_free(m_s);
    }
    bool ok() const { return m_s != nullptr; }
    // Interleaved stereo frames.
    std::vector<float> read(int frames)
    {
        std::vector<float> v(size_t(frames) * 2);
        int error = 0;
        if (!m_s || pa_simple_read(m_s, v.data(), v.size() * sizeof(float), &error) < 0)
            return {};
        return v;
    }
    // How old the next sample to read is (record), or how long until the last written one plays
    // (playback), in ms; negative when unknown.
    double latencyMs()
    {
        int error = 0;
        const pa_usec_t us = m_s ? pa_simple_get_latency(m_s, &error) : pa_usec_t(-1);
        return us == pa_usec_t(-1) ? -1.0 : double(us) / 1000.0;
    }
    bool write(const std::vector<float> &v)
    {
        int error = 0;
        return m_s && pa_simple_write(m_s, v.data(), v.size() * sizeof(float), &error) >= 0;
    }

private:
    pa_simple *m_s = nullptr;
};
