#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QtGlobal>

#include <memory>
#include <optional>

// Shaders of the GPU layer: one separable single-stage GL program per shader, so a vertex, a
// pixel and a compute shader are made, kept and bound separately, as the rest of the program
// expects. A device binds them through its own program pipeline object (pipelines are
// container objects and are not shared between contexts; programs are).
//
// Everything here works on the GL 4.5 context current on the calling thread; a GfxShader must
// be destroyed on a thread where a context of its share group is current.
//
// Sources are GLSL 4.50. One text may hold several entry points, as a shader file of the program
// does: the text is compiled once per (entry, stage) with these lines inserted after its
// "#version" line (a "#version 450 core" line is put first when the text has none):
//   #define ZM_VERTEX 1            (or ZM_PIXEL or ZM_COMPUTE: guard stage-only declarations)
//   #define <entry> main           (only when the entry point is not "main")
//   #line <the next line's number>  (so the driver's messages name the text's own lines)

enum class GfxShaderStage { Vertex, Pixel, Compute };

class GfxShader
{
public:
    // The compiled code of one entry point, the counterpart of a Direct3D byte-code blob. It
    // travels as bytes (encodeCode/decodeCode): the program binary of the driver that compiled
    // it, that driver's identity and binary format, and the prepared GLSL text. A context of
    // another driver, or one that rejects the binary, compiles the text instead, so bytes kept
    // on disk across a driver update still make a shader.
    struct Code {
        GfxShaderStage stage = GfxShaderStage::Pixel;
        QByteArray driver;        // driverIdentity() of the compiling context
        quint32 binaryFormat = 0; // GLenum; 0 with an empty binary
        // Empty when the driver gives no binaries (Mesa with MESA_SHADER_CACHE_DISABLE=true).
        QByteArray binary;
        QByteArray text; // as compiled, with the lines above inserted
    };

    struct CompileResult {
        QByteArray code; // encodeCode() bytes; empty when the compile failed
        // The driver's compile and link messages, trailing white space removed; empty when it
        // said nothing.
        QByteArray log;
    };

    // "vs_5_0" -> Vertex, "ps_5_0" -> Pixel, "cs_5_0" -> Compute: the stage is named by the
    // profile's prefix ("vs_", "ps_", "cs_"); other profiles have no stage here.
    static std::optional<GfxShaderStage> stageForProfile(QByteArrayView profile);

    // Compiles and links `entry` of `text` for `stage` on the current context and returns its
    // code. Fails (empty code, the reason in the log) when the driver rejects the text, the entry
    // is not a GLSL identifier, or no GL context is current.
    static CompileResult compile(QByteArrayView text, QByteArrayView entry, GfxShaderStage stage);

    // Makes a shader of `stage` on the current context from code bytes: loads the binary when
    // it is this driver's and the driver accepts it, else compiles the kept text. Null for bytes
    // that are not code, code of another stage, a text that does not compile, or no context.
    static std::unique_ptr<GfxShader> create(QByteArrayView code, GfxShaderStage stage);

    static QByteArray encodeCode(const Code &code);
    // Reads bytes that may come from anywhere (a disk cache); nullopt unless they are exactly
    // one well-formed code.
    static std::optional<Code> decodeCode(QByteArrayView bytes);

    // True when an OpenGL (not ES) context is current on the calling thread.
    static bool hasCurrentContext();
    // "<GL_RENDERER> <GL_VERSION>" of the current context; empty without one.
    static QByteArray driverIdentity();

    GfxShader(const GfxShader &) = delete;
    GfxShader &operator=(const GfxShader &) = delete;
    ~GfxShader();

    quint32 program() const { return m_program; }
    GfxShaderStage stage() const { return m_stage; }
    // True when the program came from the code's binary rather than from compiling its text.
    bool fromBinary() const { return m_fromBinary; }
    // Puts this program in its stage of a program pipeline of the current context.
    void useIn(quint32 pipeline) const;
    // The sampler uniforms the linked program keeps active, each with its binding (texture unit);
    // samplers the driver optimised away are not listed.
    QList<QPair<QByteArray, int>> activeSamplerBindings() const;

private:
    // Only create() makes shaders; the tag is private, the constructor public for make_unique.
    struct MadeByCreate {
        explicit MadeByCreate() = default;
    };

public:
    GfxShader(MadeByCreate, quint32 program, GfxShaderStage stage, bool fromBinary);

private:
    quint32 m_program = 0;
    GfxShaderStage m_stage;
    bool m_fromBinary = false;
};
