#pragma once

#include "platform/gfx/gfxtypes.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRect>

#include <array>
#include <memory>

class GfxTextureStorage;

// A device's immediate context: the commands of one GPU queue, called on the device's owning
// thread only (a call from another thread is refused with GfxErrorInvalidCall and a critical log
// line). It keeps a reference to everything bound to it until it is unbound or replaced.
//
// Binding is recorded and applied to GL when a draw, dispatch or clear needs it, so the order of
// set calls does not matter, as in Direct3D. Row 0 of every transfer is the top row.
//
// Cross-device ordering goes through fences only: the writer signals after its writes
// (signal() also flushes, so another context can wait for it at once), the reader makes its
// queue wait for that value before it reads.
class GfxContext
{
public:
    explicit GfxContext(GfxDevice *device);
    ~GfxContext();
    GfxContext(const GfxContext &) = delete;
    GfxContext &operator=(const GfxContext &) = delete;

    GfxDevice *device() const { return m_device; }

    // Transfers. Textures: whole resources of the same size, format class, mips and slices; any of
    // them may be staging (a staging texture is a GL buffer, so copies into it are readbacks and
    // copies out of it uploads). Buffers: the whole of the smaller.
    GfxResult copyResource(const GfxResourcePtr &dst, const GfxResourcePtr &src);
    // A box of one subresource into another at (dstX, dstY); a null box copies the whole source
    // subresource. Boxes of block-compressed formats lie on block edges (or reach the edge of the
    // level). A copy into or out of a staging texture of a block-compressed format must span
    // whole rows.
    GfxResult copySubresourceRegion(const GfxTexturePtr &dst, int dstSubresource, int dstX,
                                    int dstY, const GfxTexturePtr &src, int srcSubresource,
                                    const GfxBox *srcBox = nullptr);
    GfxResult copyBufferRegion(const GfxBufferPtr &dst, qint64 dstOffset, const GfxBufferPtr &src,
                               qint64 srcOffset, qint64 bytes);
    // Uploads into a default-usage texture subresource (a null box: the whole of it) or a buffer
    // (a null box: the whole buffer; otherwise bytes box.left..box.right). `rowPitch` is the
    // distance between rows of `data`, rows of blocks for block-compressed formats (0: packed).
    GfxResult updateSubresource(const GfxResourcePtr &dst, int dstSubresource, const GfxBox *dstBox,
                                const void *data, int rowPitch);
    // Multisampled -> single-sampled of the same size and format.
    GfxResult resolveSubresource(const GfxTexturePtr &dst, int dstSubresource,
                                 const GfxTexturePtr &src, int srcSubresource);
    GfxResult generateMips(const GfxTextureViewPtr &shaderResourceView);

    // CPU access. Staging textures and buffers: Read, Write or ReadWrite as their CPU access
    // allows; a copy into them that is still running makes map() wait, or answer
    // GfxErrorWasStillDrawing with GfxMapDoNotWait. Dynamic textures (subresource 0) and dynamic
    // buffers: WriteDiscard (the previous contents are gone; the GPU may still read them),
    // buffers also WriteNoOverwrite. Rows are packed tightly (rowPitch = width x bytes per
    // pixel). Unmapping a dynamic texture uploads what was written.
    GfxResult map(const GfxResourcePtr &resource, int subresource, GfxMapType type,
                  GfxMapFlags flags, GfxMappedSubresource *out);
    void unmap(const GfxResourcePtr &resource, int subresource);
    // Whether the last copy into a staging resource has finished (a map would not wait).
    bool isCopyFinished(const GfxResourcePtr &staging);
    // Reads one subresource of a default-usage texture into `out`, rows packed, waiting for the
    // GPU. For tests, snapshots of one-off pictures and diagnostics; frame paths use staging.
    GfxResult readSubresource(const GfxTexturePtr &texture, int subresource, QByteArray *out,
                              int *rowPitch = nullptr);

    // Output. Setting a render target also sets the viewport to the whole target (a later
    // setViewport replaces it); null unbinds.
    void setRenderTarget(const GfxTextureViewPtr &renderTargetView);
    GfxResult clearRenderTargetView(const GfxTextureViewPtr &renderTargetView,
                                    const std::array<float, 4> &rgba);
    void setViewport(const GfxViewport &viewport);
    // The viewport set last (by setViewport or setRenderTarget); all zero before any.
    GfxViewport viewport() const { return m_viewport; }
    // In memory rows from the top, like the viewport. A null rect switches the scissor off.
    void setScissorRect(const QRect &rect);
    void setBlendState(const GfxBlendDesc &blend);

    // Shaders: separable GL programs (GfxShader::program()) placed in this context's program
    // pipeline; 0 clears the stage. setProgram() with a non-zero monolithic program overrides the
    // pipeline until it is set back to 0.
    void setVertexShader(quint32 program);
    void setPixelShader(quint32 program);
    void setComputeShader(quint32 program);
    void setProgram(quint32 program);
    quint32 programPipeline() const;

    // Inputs by slot (= GLSL binding). Slots run from 0 to maxSlots - 1.
    static constexpr int maxSlots = 16;
    void setShaderResource(int slot, const GfxTextureViewPtr &shaderResourceView);
    void setSampler(int slot, const GfxSamplerPtr &sampler);
    void setConstantBuffer(int slot, const GfxBufferPtr &buffer);
    // Structured buffers (shader storage blocks) for reading and for read-write access.
    void setStorageBuffer(int slot, const GfxBufferPtr &buffer);
    // A structured buffer with an append counter at `slot`: the storage block at that binding
    // and its counter as the atomic counter at the same binding. `initialCount` >= 0 sets the
    // counter before the next draw or dispatch (Direct3D's initial count); -1 keeps it.
    void setAppendBuffer(int slot, const GfxBufferPtr &buffer, int initialCount = -1);
    // Copies the append counter of `src` (4 bytes, unsigned) into `dst` at `dstOffset`, after
    // every dispatch queued so far.
    GfxResult copyStructureCount(const GfxBufferPtr &dst, qint64 dstOffset,
                                 const GfxBufferPtr &src);
    // Fills a default-usage buffer with one 32-bit value (Direct3D's unordered-access clear);
    // its size must be a multiple of 4.
    GfxResult clearBuffer(const GfxBufferPtr &buffer, quint32 value);
    void setUnorderedAccessView(int slot, const GfxTextureViewPtr &unorderedAccessView);
    void setVertexBuffer(int slot, const GfxBufferPtr &buffer, int stride, int offset = 0);
    void setInputLayout(const QList<GfxVertexAttribute> &attributes);
    void setIndexBuffer(const GfxBufferPtr &buffer, GfxIndexFormat format, int offset = 0);
    void setPrimitiveTopology(GfxTopology topology);
    // Unbinds everything and puts the default states back.
    void clearState();

    GfxResult draw(int vertexCount, int startVertex);
    GfxResult drawIndexed(int indexCount, int startIndex, int baseVertex);
    // `instanceCount` copies of the vertices; shaders tell them apart by gl_InstanceID (which
    // starts at 0 whatever `startInstance` is; the vertex attributes see the base instance).
    GfxResult drawInstanced(int vertexCountPerInstance, int instanceCount, int startVertex,
                            int startInstance);
    GfxResult dispatch(int groupsX, int groupsY, int groupsZ);

    // Queue. signal() enqueues the fence value after everything queued so far and flushes; the
    // value must be above the fence's last signalled one. wait() makes this queue wait on the GPU
    // for a value another queue signalled (at once when it is already complete); waiting for a
    // value nobody signalled yet is refused (GfxErrorInvalidArg), because GL cannot wait for a
    // future signal.
    // GPU timing of the commands between the two calls (GfxTimerQuery::elapsedNs); timers may
    // overlap.
    GfxResult beginTimer(const GfxTimerQueryPtr &query);
    GfxResult endTimer(const GfxTimerQueryPtr &query);

    // Commits (or releases) the memory of the pages of a tiled texture's mip level that `region`
    // touches; the region is grown to whole pages (GfxDevice::sparsePageSize). Refused for a
    // texture that is not tiled.
    GfxResult commitTiles(const GfxTexturePtr &texture, int mip, const QRect &region, bool commit);

    GfxResult signal(const GfxFencePtr &fence, quint64 value);
    GfxResult wait(const GfxFencePtr &fence, quint64 value);
    GfxResult flush();
    // Waits on the CPU until the queue is done. Teardown and tests only.
    GfxResult finish();

    // Validation bookkeeping, also used by GfxFence: this device saw `value` of the fence
    // complete on the CPU.
    void noteFenceObserved(quint64 fenceId, quint64 value);

private:
    static constexpr std::array<int, maxSlots> filledArray(int v)
    {
        std::array<int, maxSlots> a{};
        a.fill(v);
        return a;
    }
    // A present reads its frame as a copy does, under the same checks.
    friend class GfxSwapChain;

    struct VertexBinding {
        GfxBufferPtr buffer;
        int stride = 0;
        int offset = 0;
    };

    GfxResult begin(const char *what);
    bool onOwnerThread(const char *what) const;
    bool sameDisplay(const GfxResourcePtr &resource, const char *what) const;
    void checkOwnership(const GfxResource &resource, const char *what) const;
    void checkRead(const GfxTexture &texture, const char *what);
    void noteWrite(const GfxTexture &texture);
    GfxResult applyGraphicsState();
    void applyComputeState();
    void applyProgram();
    GfxResult checkFence(const GfxFencePtr &fence, const char *what, const char *verb) const;
    void applyResourceBindings(bool compute);
    quint32 framebufferOf(const GfxTextureView &view);
    GfxResult copyTextureRegion(const GfxTexture &dst, int dstSub, int dstX, int dstY,
                                const GfxTexture &src, int srcSub, const GfxBox &box);

    GfxDevice *m_device;

    GfxTextureViewPtr m_renderTarget;
    GfxViewport m_viewport;
    QRect m_scissor;
    GfxBlendDesc m_blend;
    quint32 m_vertexProgram = 0;
    quint32 m_pixelProgram = 0;
    quint32 m_computeProgram = 0;
    quint32 m_program = 0;
    bool m_stagesDirty = false;
    std::array<GfxTextureViewPtr, maxSlots> m_shaderResources;
    std::array<GfxSamplerPtr, maxSlots> m_samplers;
    std::array<GfxBufferPtr, maxSlots> m_constantBuffers;
    std::array<GfxBufferPtr, maxSlots> m_storageBuffers;
    // Per storage slot: the append-counter value to set before the next use; -1 none.
    std::array<int, maxSlots> m_counterResets = filledArray(-1);
    std::array<GfxTextureViewPtr, maxSlots> m_unorderedAccess;
    std::array<VertexBinding, maxSlots> m_vertexBuffers;
    QList<GfxVertexAttribute> m_inputLayout;
    bool m_inputLayoutDirty = false;
    int m_enabledAttributes = 0;
    GfxBufferPtr m_indexBuffer;
    GfxIndexFormat m_indexFormat = GfxIndexFormat::Uint16;
    int m_indexOffset = 0;
    GfxTopology m_topology = GfxTopology::TriangleList;

    // Validation: shared textures written since the last signal, and per fence the highest value
    // this device waited for on its queue or saw complete.
    QHash<quint64, std::weak_ptr<GfxTextureStorage>> m_unfencedWrites;
    QHash<quint64, quint64> m_waitedFences;
};
