#pragma once

#include <QList>
#include <QString>

// One table of the LUT library: a built-in look or a .cube file. The table is shared between
// copies until one of them writes it.
struct LutEntry {
    QString name;  // "ZOMO · " + look name, or the file's complete base name
    QString path;  // the file's full path; empty for a built-in look
    QString error; // empty until a load fails
    int size = 0;  // edge length N once loaded
    bool loaded = false;
    int builtin = -1; // look index, -1 for a file
    // N^3 nodes of (R, G, B, 1), red fastest, then green, then blue.
    QList<float> data;
};
