#pragma once

#include "tests/core/coretestapp.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>
#include <memory>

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

inline void ensureLightingTestApp()
{
    ensureCoreTestApp("test_lighting");
}
