#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <memory>

// Keeps one datagram as a seed of a fuzz entry's corpus (build/fuzz-corpus/<entry>/).
inline void keepLightingSeed(const char *entry, const QByteArray &bytes)
{
#ifdef ZM_FUZZ_CORPUS_DIR
    const QString dir = QStringLiteral(ZM_FUZZ_CORPUS_DIR "/") + QLatin1String(entry);
    QDir().mkpath(dir);
    QFile f(dir + QLatin1Char('/')
            + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()));
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
#else
    (void)entry;
    (void)bytes;
#endif
}

inline int byteAt(const QByteArray &p, int offset)
{
    return uchar(p.at(offset));
}

inline int be16(const QByteArray &p, int offset)
{
    return (byteAt(p, offset) << 8) | byteAt(p, offset + 1);
}

// 512 bytes where channel n (1-based) holds n mod 251, so that a shifted copy shows.
inline QByteArray rampBlock()
{
    QByteArray b(512, '\0');
    for (int i = 0; i < 512; ++i)
        b[i] = char((i + 1) % 251);
    return b;
}

// The one application object of the lighting tests (the senders' timers need one), gone before
// Qt's own statics at exit.
class LightingTestAppEnvironment : public ::testing::Environment
{
public:
    static std::unique_ptr<QCoreApplication> &holder()
    {
        static std::unique_ptr<QCoreApplication> app;
        return app;
    }
    void TearDown() override { holder().reset(); }
};

inline const bool zmLightingTestAppEnvironmentAdded =
    (::testing::AddGlobalTestEnvironment(new LightingTestAppEnvironment), true);

inline void ensureLightingTestApp()
{
    auto &app = LightingTestAppEnvironment::holder();
    if (!app && !QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_lighting";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
}
