#pragma once

#include <QMessageLogContext>
#include <QStringList>
#include <QtGlobal>

#include <ostream>

// Collects the messages logged while it lives, each as "<level> <text>", instead of printing them.
class LyricsLogCapture
{
public:
    LyricsLogCapture() : m_previous(qInstallMessageHandler(&LyricsLogCapture::handle))
    {
        lines().clear();
    }
    ~LyricsLogCapture() { qInstallMessageHandler(m_previous); }
    LyricsLogCapture(const LyricsLogCapture &) = delete;
    LyricsLogCapture &operator=(const LyricsLogCapture &) = delete;

    QStringList messages() const { return lines(); }

private:
    static QStringList &lines()
    {
        static QStringList captured;
        return captured;
    }
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &msg)
    {
        const char *level = type == QtInfoMsg || type == QtDebugMsg ? "INFO"
                            : type == QtWarningMsg                  ? "WARN"
                                                                    : "CRIT";
        lines().append(QString::fromLatin1(level) + QLatin1Char(' ') + msg);
    }

    QtMessageHandler m_previous;
};

// Readable failure messages for Qt texts.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ", \"" : "\"") << list[i].toStdString() << '"';
    *os << '}';
}
