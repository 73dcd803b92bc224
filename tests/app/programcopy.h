#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

// A private copy of the program in a temporary folder: its "LOG" folder, data folder and
// single-instance lock are its own, so tests can run beside each other and beside a real run.
class ProgramCopy
{
public:
    ProgramCopy()
    {
        const QString exe = qEnvironmentVariable("ZOMO_EXE");
        m_ok = !exe.isEmpty() && QFile::copy(exe, exePath());
        QFile::setPermissions(exePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(m_dir.path()).mkpath("run");
        QFile::setPermissions(m_dir.filePath("run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(m_dir.path()).mkpath("data");
    }

    bool ok() const { return m_ok; }
    void setEnv(const QString &name, const QString &value) { m_extraEnv.insert(name, value); }
    QString exePath() const { return m_dir.filePath("zomo"); }
    QString logFolder() const { return m_dir.filePath("LOG"); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", m_dir.filePath("run"));
        env.insert("XDG_DATA_HOME", m_dir.filePath("data"));
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("data"));
        for (auto it = m_extraEnv.cbegin(); it != m_extraEnv.cend(); ++it)
            env.insert(it.key(), it.value());
        return env;
    }

    void start(QProcess &p, const QStringList &args) const
    {
        p.setProcessEnvironment(environment());
        p.setProgram(exePath());
        p.setArguments(args);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start();
    }

    // Runs to the end; returns the exit code (-1000 when it did not finish in time).
    int run(const QStringList &args, int timeoutMs = 30000) const
    {
        QProcess p;
        start(p, args);
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            return -1000;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1000 - p.exitCode();
    }

    // The run logs, oldest first, each as text.
    QStringList logs() const
    {
        QStringList out;
        const QStringList names =
            QDir(logFolder()).entryList({"zomo-*_*.log"}, QDir::Files, QDir::Name);
        for (const QString &n : names) {
            QFile f(QDir(logFolder()).filePath(n));
            if (f.open(QIODevice::ReadOnly))
                out.append(QString::fromUtf8(f.readAll()));
        }
        return out;
    }

    QString newestLog() const
    {
        const QStringList all = logs();
        return all.isEmpty() ? QString() : all.last();
    }

    // Polls until the condition holds or the time is up.
    static bool waitFor(const std::function<bool()> &condition, int timeoutMs = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (!condition()) {
            if (t.elapsed() > timeoutMs)
                return false;
            QThread::msleep(20);
        }
        return true;
    }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
    QHash<QString, QString> m_extraEnv;
};
