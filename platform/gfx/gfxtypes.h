#pragma once

#include <QFlags>
#include <QtGlobal>

#include <memory>

// The vocabulary of the GPU layer. Numbers follow Direct3D 11 and DXGI where the two meet (format
// numbers, usages, bind and CPU-access flags, result codes), so logs and tables read the same on
// every backend. Public headers carry no GL types: GL names are plain quint32.

class GfxBuffer;
class GfxContext;
class GfxDevice;
class GfxDisplay;
class GfxFence;
class GfxResource;
class GfxSampler;
class GfxSwapChain;
class GfxTexture;
class GfxTextureView;
class GfxTimerQuery;

using GfxBufferPtr = std::shared_ptr<GfxBuffer>;
using GfxDevicePtr = std::shared_ptr<GfxDevice>;
using GfxDisplayPtr = std::shared_ptr<GfxDisplay>;
using GfxFencePtr = std::shared_ptr<GfxFence>;
using GfxResourcePtr = std::shared_ptr<GfxResource>;
using GfxSamplerPtr = std::shared_ptr<GfxSampler>;
using GfxSwapChainPtr = std::shared_ptr<GfxSwapChain>;
using GfxTexturePtr = std::shared_ptr<GfxTexture>;
using GfxTextureViewPtr = std::shared_ptr<GfxTextureView>;
using GfxTimerQueryPtr = std::shared_ptr<GfxTimerQuery>;

// Result codes with the values of their HRESULT twins; negative means failure.
using GfxResult = qint32;
inline constexpr GfxResult GfxOk = 0;
inline constexpr GfxResult GfxErrorFail = qint32(0x80004005u);
inline constexpr GfxResult GfxErrorNotImplemented = qint32(0x80004001u);
inline constexpr GfxResult GfxErrorInvalidArg = qint32(0x80070057u);
inline constexpr GfxResult GfxErrorOutOfMemory = qint32(0x8007000Eu);
inline constexpr GfxResult GfxErrorInvalidCall =
    qint32(0x887A0001u); // e.g. used from a wrong thread
inline constexpr GfxResult GfxErrorNotFound = qint32(0x887A0002u);
inline constexpr GfxResult GfxErrorUnsupported = qint32(0x887A0004u);
inline constexpr GfxResult GfxErrorDeviceRemoved = qint32(0x887A0005u);
inline constexpr GfxResult GfxErrorDeviceHung = qint32(0x887A0006u);
inline constexpr GfxResult GfxErrorDeviceReset = qint32(0x887A0007u);
inline constexpr GfxResult GfxErrorWasStillDrawing = qint32(0x887A000Au);

inline constexpr bool gfxSucceeded(GfxResult r)
{
    return r >= 0;
}
inline constexpr bool gfxFailed(GfxResult r)
{
    return r < 0;
}
// "E_INVALIDARG (0x80070057)" and the like, for logs.
const char *gfxResultName(GfxResult r);

// Texture formats by their DXGI numbers. There is deliberately no BGRA format: transfers keep
// RGBA byte order.
enum class GfxFormat : int {
    Unknown = 0,
    RGBA32Float = 2,
    RGBA16Float = 10,
    RGBA16Unorm = 11,
    RG32Float = 16,
    RGB10A2Unorm = 24,
    RGBA8Unorm = 28,
    RGBA8UnormSrgb = 29,
    RG16Float = 34,
    R32Float = 41,
    R32Uint = 42,
    RG8Unorm = 49,
    R16Float = 54,
    R16Unorm = 56,
    R8Unorm = 61,
    BC1Unorm = 71,
    BC1UnormSrgb = 72,
    BC3Unorm = 77,
    BC3UnormSrgb = 78,
    BC4Unorm = 80,
    BC5Unorm = 83,
    BC7Unorm = 98,
};

enum class GfxUsage : int { Default = 0, Immutable = 1, Dynamic = 2, Staging = 3 };

enum GfxBindFlag : quint32 {
    GfxBindVertexBuffer = 0x1,
    GfxBindIndexBuffer = 0x2,
    GfxBindConstantBuffer = 0x4,
    GfxBindShaderResource = 0x8,
    GfxBindRenderTarget = 0x20,
    GfxBindUnorderedAccess = 0x80,
};
Q_DECLARE_FLAGS(GfxBindFlags, GfxBindFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(GfxBindFlags)

enum GfxCpuAccessFlag : quint32 {
    GfxCpuAccessWrite = 0x10000,
    GfxCpuAccessRead = 0x20000,
};
Q_DECLARE_FLAGS(GfxCpuAccessFlags, GfxCpuAccessFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(GfxCpuAccessFlags)

enum GfxMiscFlag : quint32 {
    GfxMiscGenerateMips = 0x1,
    // Other devices of the same share group may open it (GfxDevice::openSharedTexture); under
    // validation its writes and reads across devices are checked against fences.
    GfxMiscShared = 0x2,
    GfxMiscBufferStructured = 0x40,
    GfxMiscSharedNtHandle = 0x800, // accepted for symmetry; means the same as GfxMiscShared here
    // A texture whose memory is committed page by page (GfxContext::commitTiles); only on devices
    // with sparse textures.
    GfxMiscTiled = 0x40000,
    // A structured buffer with a hidden append counter (Direct3D's append view): shaders add to
    // it, GfxContext::setAppendBuffer resets it, copyStructureCount copies it into a buffer.
    GfxMiscBufferAppendCounter = 0x1000000,
};
Q_DECLARE_FLAGS(GfxMiscFlags, GfxMiscFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(GfxMiscFlags)

// Device creation flags (values of D3D11_CREATE_DEVICE_*). Debug turns on the driver's debug
// messages; BgraSupport is accepted and ignored.
enum GfxDeviceFlag : quint32 {
    GfxDeviceSingleThreaded = 0x1,
    GfxDeviceDebug = 0x2,
    GfxDeviceBgraSupport = 0x20,
};
Q_DECLARE_FLAGS(GfxDeviceFlags, GfxDeviceFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(GfxDeviceFlags)

enum class GfxFeatureLevel : quint32 {
    Level9_1 = 0x9100,
    Level9_2 = 0x9200,
    Level9_3 = 0x9300,
    Level10_0 = 0xa000,
    Level10_1 = 0xa100,
    Level11_0 = 0xb000,
    Level11_1 = 0xb100,
    Level12_0 = 0xc000,
    Level12_1 = 0xc100,
};

enum class GfxMapType : int {
    Read = 1,
    Write = 2,
    ReadWrite = 3,
    WriteDiscard = 4,
    WriteNoOverwrite = 5
};

enum GfxMapFlag : quint32 {
    // Map answers GfxErrorWasStillDrawing instead of waiting for the GPU.
    GfxMapDoNotWait = 0x100000,
};
Q_DECLARE_FLAGS(GfxMapFlags, GfxMapFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(GfxMapFlags)

struct GfxSampleDesc {
    int count = 1;
    int quality = 0;
};

struct GfxTextureDesc {
    int width = 0;
    int height = 0;
    int depth = 1;     // above 1 only for 3D textures (GfxDevice::createTexture3D)
    int mipLevels = 1; // 0: the full chain down to 1x1
    int arraySize = 1;
    GfxFormat format = GfxFormat::Unknown;
    GfxSampleDesc sampleDesc;
    GfxUsage usage = GfxUsage::Default;
    GfxBindFlags bindFlags;
    GfxCpuAccessFlags cpuAccessFlags;
    GfxMiscFlags miscFlags;
};

struct GfxBufferDesc {
    qint64 byteWidth = 0;
    GfxUsage usage = GfxUsage::Default;
    GfxBindFlags bindFlags;
    GfxCpuAccessFlags cpuAccessFlags;
    GfxMiscFlags miscFlags;
    int structureByteStride = 0;
};

// Initial contents of one subresource (textures: one entry per mip level of each array slice, in
// the order slice 0 mips 0..n-1, slice 1 ...). Rows are top row first; for block-compressed
// formats a "row" is a row of 4x4 blocks.
struct GfxSubresourceData {
    const void *data = nullptr;
    int rowPitch = 0;
    int slicePitch = 0;
};

struct GfxMappedSubresource {
    void *data = nullptr;
    int rowPitch = 0;
    int depthPitch = 0;
};

// A region of a subresource; right, bottom and back are exclusive.
struct GfxBox {
    int left = 0;
    int top = 0;
    int front = 0;
    int right = 0;
    int bottom = 0;
    int back = 1;
};

// Direct3D's viewport: y counts memory rows from the top.
struct GfxViewport {
    float topLeftX = 0;
    float topLeftY = 0;
    float width = 0;
    float height = 0;
    float minDepth = 0;
    float maxDepth = 1;
};

enum class GfxFilter : int { Point, Linear, Anisotropic };
enum class GfxAddressMode : int { Wrap = 1, Mirror = 2, Clamp = 3, Border = 4 };

struct GfxSamplerDesc {
    GfxFilter minFilter = GfxFilter::Linear;
    GfxFilter magFilter = GfxFilter::Linear;
    GfxFilter mipFilter = GfxFilter::Linear;
    GfxAddressMode addressU = GfxAddressMode::Clamp;
    GfxAddressMode addressV = GfxAddressMode::Clamp;
    GfxAddressMode addressW = GfxAddressMode::Clamp;
    float mipLodBias = 0;
    int maxAnisotropy = 1;
    float borderColor[4] = {0, 0, 0, 0};
    float minLod = 0;
    float maxLod = 1000;
};

enum class GfxBlendFactor : int {
    Zero = 1,
    One = 2,
    SrcColor = 3,
    InvSrcColor = 4,
    SrcAlpha = 5,
    InvSrcAlpha = 6,
    DestAlpha = 7,
    InvDestAlpha = 8,
    DestColor = 9,
    InvDestColor = 10,
};
enum class GfxBlendOp : int { Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5 };

struct GfxBlendDesc {
    bool enabled = false;
    GfxBlendFactor srcColor = GfxBlendFactor::One;
    GfxBlendFactor destColor = GfxBlendFactor::Zero;
    GfxBlendOp colorOp = GfxBlendOp::Add;
    GfxBlendFactor srcAlpha = GfxBlendFactor::One;
    GfxBlendFactor destAlpha = GfxBlendFactor::Zero;
    GfxBlendOp alphaOp = GfxBlendOp::Add;
    quint8 writeMask = 0xF; // bit 0 red .. bit 3 alpha
};

enum class GfxTopology : int {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5
};
enum class GfxIndexFormat : int { Uint16, Uint32 };

// One vertex attribute read from a vertex-buffer slot (location = shader input location).
enum class GfxVertexFormat : int { Float1, Float2, Float3, Float4, UByte4Norm };
struct GfxVertexAttribute {
    int location = 0;
    GfxVertexFormat format = GfxVertexFormat::Float4;
    int slot = 0;
    int offset = 0;
};

// A window swap chain (GfxDevice::createSwapChain): the X window it presents into and the bits
// per colour channel of its window surface.
enum class GfxSwapChainDepth : int { Bits8, Bits10 };
struct GfxSwapChainDesc {
    quintptr window = 0; // an X11 Window
    GfxSwapChainDepth depth = GfxSwapChainDepth::Bits8;
};
