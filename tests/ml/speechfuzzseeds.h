#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>

// Keeps bytes a test reads as a seed of the fuzzer entry's corpus (build/fuzz-corpus/<entry>/)
// when the test runs under ctest.
inline void keepSpeechFuzzSeed(const char *entry, const QByteArray &bytes)
{
    const QString root = qEnvironmentVariable("ZOMO_TEST_BINARY_DIR");
    if (root.isEmpty())
        return;
    const QString dir = root + QStringLiteral("/fuzz-corpus/") + QLatin1String(entry);
    QDir().mkpath(dir);
    QFile seed(
        dir + QLatin1Char('/') +
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()));
    if (seed.open(QIODevice::WriteOnly))
        seed.write(bytes);
}
