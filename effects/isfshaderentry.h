#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <array>

// One non-image input of an ISF shader: a slot of the shader's constant block.
struct IsfInput {
    QString name;
    QString label;
    QString type; // "color", "point2D", "long", "bool" or "float"
    double min = 0;
    double max = 1;
    double defaultValue = 0;
    QStringList labels;
    QVariantList values; // doubles
    std::array<float, 4> vec = {0, 0, 0, 0};
};

// One declared pass.
struct IsfPass {
    QString target; // empty: the effect's output
    bool persistent = false;
    bool isFloat = false;
    QString widthExpr; // empty: the full render size
    QString heightExpr;
    int targetIndex = -1; // position of target in bufferNames
};

// One shader file of the library: its header, its prepared GLSL and, once translated, the text
// the runtime compiles with the sampler slots it received.
class IsfShaderEntry
{
public:
    int id = -1;
    QString name;
    QString path;
    QString description;
    QString credit;
    QString categories;
    QList<IsfInput> inputs;
    QStringList imageInputs;
    QStringList bufferNames;
    QStringList samplerNames;
    QList<int> textureSlots;
    QList<IsfPass> passes;
    QByteArray glsl;
    QByteArray hlsl;
    bool translated = false;
    QString error;

    // Compiles the prepared GLSL with the GL driver once (later calls answer from the first):
    // true with `hlsl` (the text the runtime compiles) and `textureSlots` filled, false with
    // `error` set to the driver's words.
    bool translateToHlsl();
};

// The limits the renderer honours; the dialect text states the same numbers.
inline constexpr int kIsfMaxInputs = 14;
inline constexpr int kIsfMaxPasses = 8;
inline constexpr int kIsfMaxTextureSlots = 8;

// Finds the first "/*" and the first "*/" after it: the header between them (ASCII white space
// trimmed) and the body after. False when either marker is missing.
bool splitIsfHeader(const QByteArray &file, QByteArray &header, QByteArray &body);

// Reads the file into `entry` (see parseIsfText); "cannot open" when it cannot be read.
bool parseIsfHeader(const QString &path, IsfShaderEntry &entry);
// Parses ISF text as the file `path` would be parsed: true with the header's fields and the
// prepared GLSL set, false with the refusal in `error` (fields read before it stay).
bool parseIsfText(const QByteArray &file, const QString &path, IsfShaderEntry &entry);
