#include "platform/gfx/gfxcontext.h"

#include "platform/gfx/gfxbuffer.h"
#include "platform/gfx/gfxdevice.h"
#include "platform/gfx/gfxdeviceobjects_p.h"
#include "platform/gfx/gfxdisplay.h"
#include "platform/gfx/gfxentrypoints_p.h"
#include "platform/gfx/gfxfence.h"
#include "platform/gfx/gfxfencestate_p.h"
#include "platform/gfx/gfxsampler.h"
#include "platform/gfx/gfxtexture.h"
#include "platform/gfx/gfxtexturestorage_p.h"
#include "platform/gfx/gfxtextureview.h"
#include "platform/gfx/gfxtimerquery.h"
#include "platform/gfx/gfxvalidation.h"

#include <algorithm>

namespace
{

GfxResult refuse(const char *what, const char *why, GfxResult code = GfxErrorInvalidArg)
{
    qWarning("[gfx] %s refused: %s", what, why);
    return code;
}

GfxResult glResult()
{
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR)
        return GfxOk;
    while (glGetError() != GL_NO_ERROR) {
    }
    return error == GL_OUT_OF_MEMORY ? GfxErrorOutOfMemory : GfxErrorFail;
}

bool syncDone(GLsync sync, bool flush)
{
    const GLenum status = glClientWaitSync(sync, flush ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, 0);
    return status == GL_ALREADY_SIGNALED || status == GL_CONDITION_SATISFIED;
}

// Waits for the last copy into a staging resource. False when asked not to wait and it runs.
bool settleCopy(GLsync &sync, bool doNotWait)
{
    if (!sync)
        return true;
    if (!syncDone(sync, true)) {
        if (doNotWait)
            return false;
        while (glClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, 100000000) ==
               GL_TIMEOUT_EXPIRED) {
        }
    }
    glDeleteSync(sync);
    sync = nullptr;
    return true;
}

void replaceSync(GLsync &sync)
{
    if (sync)
        glDeleteSync(sync);
    sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

GLenum glTopology(GfxTopology t)
{
    switch (t) {
    case GfxTopology::PointList:
        return GL_POINTS;
    case GfxTopology::LineList:
        return GL_LINES;
    case GfxTopology::LineStrip:
        return GL_LINE_STRIP;
    case GfxTopology::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    case GfxTopology::TriangleList:
        break;
    }
    return GL_TRIANGLES;
}

GLenum glBlendFactor(GfxBlendFactor f)
{
    switch (f) {
    case GfxBlendFactor::Zero:
        return GL_ZERO;
    case GfxBlendFactor::One:
        return GL_ONE;
    case GfxBlendFactor::SrcColor:
        return GL_SRC_COLOR;
    case GfxBlendFactor::InvSrcColor:
        return GL_ONE_MINUS_SRC_COLOR;
    case GfxBlendFactor::SrcAlpha:
        return GL_SRC_ALPHA;
    case GfxBlendFactor::InvSrcAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    case GfxBlendFactor::DestAlpha:
        return GL_DST_ALPHA;
    case GfxBlendFactor::InvDestAlpha:
        return GL_ONE_MINUS_DST_ALPHA;
    case GfxBlendFactor::DestColor:
        return GL_DST_COLOR;
    case GfxBlendFactor::InvDestColor:
        return GL_ONE_MINUS_DST_COLOR;
    }
    return GL_ONE;
}

GLenum glBlendOp(GfxBlendOp op)
{
    switch (op) {
    case GfxBlendOp::Subtract:
        return GL_FUNC_SUBTRACT;
    case GfxBlendOp::RevSubtract:
        return GL_FUNC_REVERSE_SUBTRACT;
    case GfxBlendOp::Min:
        return GL_MIN;
    case GfxBlendOp::Max:
        return GL_MAX;
    case GfxBlendOp::Add:
        break;
    }
    return GL_FUNC_ADD;
}

void vertexFormat(GfxVertexFormat f, GLint *size, GLenum *type, GLboolean *normalized)
{
    *type = GL_FLOAT;
    *normalized = GL_FALSE;
    switch (f) {
    case GfxVertexFormat::Float1:
        *size = 1;
        break;
    case GfxVertexFormat::Float2:
        *size = 2;
        break;
    case GfxVertexFormat::Float3:
        *size = 3;
        break;
    case GfxVertexFormat::Float4:
        *size = 4;
        break;
    case GfxVertexFormat::UByte4Norm:
        *size = 4;
        *type = GL_UNSIGNED_BYTE;
        *normalized = GL_TRUE;
        break;
    }
}

bool formatsCopyCompatible(const GfxFormatInfo *a, const GfxFormatInfo *b)
{
    return a && b && a->bytesPerBlock == b->bytesPerBlock && a->blockWidth == b->blockWidth &&
           a->blockHeight == b->blockHeight;
}

// A box of a block-compressed level starts on a block edge and ends on one or at the level's edge.
bool blockAligned(const GfxFormatInfo *info, const GfxBox &box, int width, int height)
{
    if (!info->compressed)
        return true;
    const int bw = info->blockWidth;
    const int bh = info->blockHeight;
    return box.left % bw == 0 && box.top % bh == 0 && (box.right % bw == 0 || box.right == width) &&
           (box.bottom % bh == 0 || box.bottom == height);
}

const char *kindName(const GfxResource &r)
{
    return r.kind() == GfxResource::Kind::Buffer ? "buffer" : "texture";
}

} // namespace

GfxContext::GfxContext(GfxDevice *device) : m_device(device) {}

GfxContext::~GfxContext() = default;

GfxResult GfxContext::begin(const char *what)
{
    return m_device->begin(what);
}

bool GfxContext::onOwnerThread(const char *what) const
{
    if (m_device->isOwnedByCurrentThread())
        return true;
    GfxValidation::fail(QStringLiteral("device #%1: %2 called on a thread that does not own it")
                            .arg(m_device->id())
                            .arg(QLatin1String(what)));
    return false;
}

bool GfxContext::sameDisplay(const GfxResourcePtr &resource, const char *what) const
{
    if (resource && resource->display() == m_device->display())
        return true;
    qWarning("[gfx] %s refused: the %s belongs to another display (another adapter)", what,
             resource ? kindName(*resource) : "resource");
    return false;
}

void GfxContext::checkOwnership(const GfxResource &resource, const char *what) const
{
    if (!GfxValidation::isEnabled() || resource.deviceId() == m_device->id())
        return;
    GfxValidation::fail(
        QStringLiteral("device #%1: %2 uses a %3 of device #%4 that it did not open")
            .arg(m_device->id())
            .arg(QLatin1String(what))
            .arg(QLatin1String(kindName(resource)))
            .arg(resource.deviceId()));
}

void GfxContext::checkRead(const GfxTexture &texture, const char *what)
{
    if (!GfxValidation::isEnabled())
        return;
    GfxTextureStorage &s = *texture.storage();
    if (!s.isShared())
        return;
    quint64 writer = 0;
    bool fenced = true;
    quint64 fenceId = 0;
    quint64 value = 0;
    {
        QMutexLocker lock(&s.validationMutex);
        writer = s.writerDevice;
        fenced = s.writeFenced;
        fenceId = s.writeFence ? s.writeFence->id : 0;
        value = s.writeValue;
    }
    if (writer == 0 || writer == m_device->id())
        return;
    if (!fenced) {
        GfxValidation::fail(
            QStringLiteral("device #%1 %2 shared texture #%3 while device #%4 wrote it and has not "
                           "signalled a fence since")
                .arg(m_device->id())
                .arg(QLatin1String(what))
                .arg(s.id)
                .arg(writer));
        return;
    }
    const quint64 waited = m_waitedFences.value(fenceId, 0);
    if (waited < value) {
        GfxValidation::fail(
            QStringLiteral("device #%1 %2 shared texture #%3 without waiting for fence #%4 value "
                           "%5 that covers the write of device #%6 (it waited for %7)")
                .arg(m_device->id())
                .arg(QLatin1String(what))
                .arg(s.id)
                .arg(fenceId)
                .arg(value)
                .arg(writer)
                .arg(waited));
    }
}

void GfxContext::noteWrite(const GfxTexture &texture)
{
    if (!GfxValidation::isEnabled())
        return;
    const std::shared_ptr<GfxTextureStorage> &s = texture.storage();
    if (!s->isShared())
        return;
    {
        QMutexLocker lock(&s->validationMutex);
        s->writerDevice = m_device->id();
        s->writeFenced = false;
        s->writeFence.reset();
        s->writeValue = 0;
    }
    m_unfencedWrites.insert(s->id, s);
}

void GfxContext::noteFenceObserved(quint64 fenceId, quint64 value)
{
    quint64 &seen = m_waitedFences[fenceId];
    seen = qMax(seen, value);
}

quint32 GfxContext::framebufferOf(const GfxTextureView &view)
{
    return m_device->objects().framebuffer(view.texture()->storage(), view.firstMip(),
                                           view.arraySlice());
}

GfxResult GfxContext::copyResource(const GfxResourcePtr &dst, const GfxResourcePtr &src)
{
    const char *what = "copyResource";
    if (const GfxResult r = begin(what); r != GfxOk)
        return r;
    if (!dst || !src || dst == src)
        return refuse(what, "a missing or identical source and destination");
    if (!sameDisplay(dst, what) || !sameDisplay(src, what))
        return GfxErrorInvalidArg;
    if (dst->kind() != src->kind())
        return refuse(what, "a texture and a buffer");
    checkOwnership(*dst, what);
    checkOwnership(*src, what);

    if (dst->kind() == GfxResource::Kind::Buffer) {
        auto &d = static_cast<GfxBuffer &>(*dst);
        auto &s = static_cast<GfxBuffer &>(*src);
        if (d.desc().usage == GfxUsage::Immutable)
            return refuse(what, "the destination is immutable");
        if (d.m_mapCount || s.m_mapCount)
            return refuse(what, "a buffer is mapped", GfxErrorInvalidCall);
        const qint64 bytes = qMin(d.byteWidth(), s.byteWidth());
        glCopyNamedBufferSubData(s.glName(), d.glName(), 0, 0, bytes);
        if (d.desc().usage == GfxUsage::Staging)
            replaceSync(reinterpret_cast<GLsync &>(d.m_pendingCopy));
        return glResult();
    }

    const auto &d = static_cast<const GfxTexture &>(*dst);
    const auto &s = static_cast<const GfxTexture &>(*src);
    const GfxTextureDesc &dd = d.desc();
    const GfxTextureDesc &sd = s.desc();
    if (dd.width != sd.width || dd.height != sd.height || dd.mipLevels != sd.mipLevels ||
        dd.arraySize != sd.arraySize || dd.sampleDesc.count != sd.sampleDesc.count ||
        !formatsCopyCompatible(d.storage()->info, s.storage()->info))
        return refuse(what, "textures of different size, levels, samples or format class");
    if (dd.usage == GfxUsage::Immutable || dd.usage == GfxUsage::Dynamic)
        return refuse(what, "the destination is immutable or dynamic");
    if (d.storage()->mapCount || s.storage()->mapCount)
        return refuse(what, "a texture is mapped", GfxErrorInvalidCall);
    if (dd.sampleDesc.count > 1 && (d.isStaging() || s.isStaging()))
        return refuse(what, "a multisampled texture cannot be staged");
    checkRead(s, "copies from");
    for (int sub = 0; sub < s.subresourceCount(); ++sub) {
        const GfxBox whole{0, 0, 0, s.subresourceWidth(sub), s.subresourceHeight(sub), 1};
        if (const GfxResult r = copyTextureRegion(d, sub, 0, 0, s, sub, whole); r != GfxOk)
            return r;
    }
    noteWrite(d);
    return GfxOk;
}

GfxResult GfxContext::copySubresourceRegion(const GfxTexturePtr &dst, int dstSubresource, int dstX,
                                            int dstY, const GfxTexturePtr &src, int srcSubresource,
                                            const GfxBox *srcBox)
{
    const char *what = "copySubresourceRegion";
    if (const GfxResult r = begin(what); r != GfxOk)
        return r;
    if (!dst || !src)
        return refuse(what, "a missing texture");
    if (!sameDisplay(dst, what) || !sameDisplay(src, what))
        return GfxErrorInvalidArg;
    checkOwnership(*dst, what);
    checkOwnership(*src, what);
    if (dstSubresource < 0 || dstSubresource >= dst->subresourceCount() || srcSubresource < 0 ||
        srcSubresource >= src->subresourceCount())
        return refuse(what, "a subresource out of range");
    const int sw = src->subresourceWidth(srcSubresource);
    const int sh = src->subresourceHeight(srcSubresource);
    const GfxBox box = srcBox ? *srcBox : GfxBox{0, 0, 0, sw, sh, 1};
    if (box.left < 0 || box.top < 0 || box.right > sw || box.bottom > sh || box.left >= box.right ||
        box.top >= box.bottom || box.front != 0 || box.back != 1)
        return refuse(what, "a source box outside the subresource or empty");
    const int w = box.right - box.left;
    const int h = box.bottom - box.top;
    const int dw = dst->subresourceWidth(dstSubresource);
    const int dh = dst->subresourceHeight(dstSubresource);
    if (dstX < 0 || dstY < 0 || dstX + w > dw || dstY + h > dh)
        return refuse(what, "the region does not fit the destination");
    const GfxFormatInfo *si = src->storage()->info;
    const GfxFormatInfo *di = dst->storage()->info;
    if (!formatsCopyCompatible(si, di))
        return refuse(what, "formats of different classes");
    const GfxBox dstBox{dstX, dstY, 0, dstX + w, dstY + h, 1};
    if (!blockAligned(si, box, sw, sh) || !blockAligned(di, dstBox, dw, dh))
        return refuse(what, "a block-compressed region off the block grid");
    if (src->desc().sampleDesc.count != dst->desc().sampleDesc.count)
        return refuse(what, "different sample counts (resolve instead)");
    const GfxUsage du = dst->usage();
    if (du == GfxUsage::Immutable || du == GfxUsage::Dynamic)
        return refuse(what, "the destination is immutable or dynamic");
    if (dst->storage()->mapCount || src->storage()->mapCount)
        return refuse(what, "a texture is mapped", GfxErrorInvalidCall);
    checkRead(*src, "copies from");
    const GfxResult r =
        copyTextureRegion(*dst, dstSubresource, dstX, dstY, *src, srcSubresource, box);
    if (r == GfxOk)
        noteWrite(*dst);
    return r;
}

GfxResult GfxContext::copyTextureRegion(const GfxTexture &dst, int dstSub, int dstX, int dstY,
                                        const GfxTexture &src, int srcSub, const GfxBox &box)
{
    GfxTextureStorage &d = *dst.storage();
    GfxTextureStorage &s = *src.storage();
    const int w = box.right - box.left;
    const int h = box.bottom - box.top;
    const GfxFormatInfo *info = s.info;
    const bool fullRows =
        box.left == 0 && w == s.widthOf(srcSub) && dstX == 0 && w == d.widthOf(dstSub);

    if (!s.isStaging() && !d.isStaging()) {
        const int sz = s.target == GL_TEXTURE_2D_ARRAY ? s.sliceOf(srcSub) : 0;
        const int dz = d.target == GL_TEXTURE_2D_ARRAY ? d.sliceOf(dstSub) : 0;
        glCopyImageSubData(s.name, s.target, s.mipOf(srcSub), box.left, box.top, sz, d.name,
                           d.target, d.mipOf(dstSub), dstX, dstY, dz, w, h, 1);
        return glResult();
    }
    if (info->compressed && !fullRows)
        return refuse("copySubresourceRegion",
                      "a block-compressed staging copy must span whole rows",
                      GfxErrorNotImplemented);

    if (!s.isStaging()) {
        // GPU texture -> staging: a readback into the staging buffer.
        const qint64 offset = d.offsetOf(dstSub) +
                              (dstY / info->blockHeight) * d.rowPitchOf(dstSub) +
                              qint64(dstX / info->blockWidth) * info->bytesPerBlock;
        glBindBuffer(GL_PIXEL_PACK_BUFFER, d.buffer);
        s.downloadToBuffer(srcSub, box, offset, d.widthOf(dstSub), d.bufferBytes);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        replaceSync(d.pendingCopy);
        return glResult();
    }
    const qint64 srcOffset = s.offsetOf(srcSub) +
                             (box.top / info->blockHeight) * s.rowPitchOf(srcSub) +
                             qint64(box.left / info->blockWidth) * info->bytesPerBlock;
    if (!d.isStaging()) {
        // Staging -> GPU texture: an upload from the staging buffer.
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, s.buffer);
        d.uploadFromBuffer(dstSub, GfxBox{dstX, dstY, 0, dstX + w, dstY + h, 1}, srcOffset,
                           s.widthOf(srcSub));
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        return glResult();
    }
    // Staging -> staging, row by row.
    const qint64 rowBytes = gfxRowPitch(s.desc.format, w);
    const int rows = gfxRowCount(s.desc.format, h);
    const qint64 dstOffset = d.offsetOf(dstSub) +
                             (dstY / info->blockHeight) * d.rowPitchOf(dstSub) +
                             qint64(dstX / info->blockWidth) * info->bytesPerBlock;
    for (int r = 0; r < rows; ++r)
        glCopyNamedBufferSubData(s.buffer, d.buffer, srcOffset + r * s.rowPitchOf(srcSub),
                                 dstOffset + r * d.rowPitchOf(dstSub), rowBytes);
    replaceSync(d.pendingCopy);
    return glResult();
}

GfxResult GfxContext::copyBufferRegion(const GfxBufferPtr &dst, qint64 dstOffset,
                                       const GfxBufferPtr &src, qint64 srcOffset, qint64 bytes)
{
    const char *what = "copyBufferRegion";
    if (const GfxResult r = begin(what); r != GfxOk)
        return r;
    if (!dst || !src || !sameDisplay(dst, what) || !sameDisplay(src, what))
        return GfxErrorInvalidArg;
    checkOwnership(*dst, what);
    checkOwnership(*src, what);
    if (bytes < 1 || dstOffset < 0 || srcOffset < 0 || dstOffset + bytes > dst->byteWidth() ||
        srcOffset + bytes > src->byteWidth())
        return refuse(what, "a range outside the buffers");
    if (dst == src && qAbs(dstOffset - srcOffset) < bytes)
        return refuse(what, "overlapping ranges of one buffer");
    if (dst->desc().usage == GfxUsage::Immutable)
        return refuse(what, "the destination is immutable");
    if (dst->m_mapCount || src->m_mapCount)
        return refuse(what, "a buffer is mapped", GfxErrorInvalidCall);
    glCopyNamedBufferSubData(src->glName(), dst->glName(), srcOffset, dstOffset, bytes);
    if (dst->desc().usage == GfxUsage::Staging)
        replaceSync(reinterpret_cast<GLsync &>(dst->m_pendingCopy));
    return glResult();
}

GfxResult GfxContext::updateSubresource(const GfxResourcePtr &dst, int dstSubresource,
                                        const GfxBox *dstBox, const void *data, int rowPitch)
{
    const char *what = "updateSubresource";
    if (const GfxResult r = begin(what); r != GfxOk)
        return r;
    if (!dst || !data)
        return refuse(what, "a missing resource or no data");
    if (!sameDisplay(dst, what))
        return GfxErrorInvalidArg;
    checkOwnership(*dst, what);

    if (dst->kind() == GfxResource::Kind::Buffer) {
        auto &b = static_cast<GfxBuffer &>(*dst);
        if (b.desc().usage != GfxUsage::Default)
            return refuse(what, "only default-usage buffers take updates");
        const qint64 offset = dstBox ? dstBox->left : 0;
        const qint64 bytes = dstBox ? qint64(dstBox->right) - dstBox->left : b.byteWidth();
        if (offset < 0 || bytes < 1 || offset + bytes > b.byteWidth())
            return refuse(what, "a range outside the buffer");
        glNamedBufferSubData(b.glName(), offset, bytes, data);
        return glResult();
    }

    auto &t = static_cast<GfxTexture &>(*dst);
    if (t.usage() != GfxUsage::Default || t.desc().sampleDesc.count > 1)
        return refuse(what, "only single-sampled default-usage textures take updates");
    if (dstSubresource < 0 || dstSubresource >= t.subresourceCount())
        return refuse(what, "a subresource out of range");
    const int w = t.subresourceWidth(dstSubresource);
    const int h = t.subresourceHeight(dstSubresource);
    const GfxBox box = dstBox ? *dstBox : GfxBox{0, 0, 0, w, h, 1};
    if (box.left < 0 || box.top < 0 || box.right > w || box.bottom > h || box.left >= box.right ||
        box.top >= box.bottom)
        return refuse(what, "a box outside the subresource or empty");
    if (!blockAligned(t.storage()->info, box, w, h))
        return refuse(what, "a block-compressed box off the block grid");
    if (rowPitch < 0)
        return refuse(what, "a negative row pitch");
    const GfxResult r = t.storage()->upload(dstSubresource, box, data, rowPitch);
    if (r == GfxOk)
        noteWrite(t);
    return r;
}

GfxResult GfxContext::resolveSubresource(const GfxTexturePtr &dst, int dstSubresource,
                                         const GfxTexturePtr &src, int srcSubresource)
{
    const char *what = "resolveSubresource";
    if (const GfxResult r = begin(what); r != GfxOk)
        return r;
    if (!dst || !src || !sameDisplay(dst, what) || !sameDisplay(src, what))
        return GfxErrorInvalidArg;
    checkOwnership(*dst, what);
    checkOwnership(*src, what);
    if (src->desc().sampleDesc.count < 2 || dst->desc().sampleDesc.count != 1 ||
        dst->format() != src->format() || dst->isStaging())
        return refuse(what, "not a multisampled source and a single-sampled target of its format");
    if (dstSubresource < 0 || dstSubresource >= dst->subresourceCount() || srcSubresource < 0 ||
        srcSubresource >= src->subresourceCount())
        return refuse(what, "a subresource out of range");
    const int w = src->subresourceWidth(srcSubresource);
    const int h = src->subresourceHeight(srcSubresource);
    if (dst->subresourceWidth(dstSubresource) != w || dst->subresourceHeight(dstSubresource) != h)
        return refuse(what, "different sizes");
    GfxDeviceObjects &objects = m_device->objects();
    const GLuint from = objects.framebuffer(src->storage(), 0, src->sliceOf(srcSubresource));
    const GLuint to = objects.framebuffer(dst->storage(), dst->mipOf(dstSubresource),
                                          dst->sliceOf(dstSubresource));
    if (!from || !to)
        return refuse(what, "a texture that cannot be a framebuffer", GfxErrorFail);
    checkRead(*src, "resolves");
    glDisable(GL_SCISSOR_TEST); // a blit obeys the scissor; the next draw sets it again
    glBlitNamedFramebuffer(from, to, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    noteWrite(*dst);
    return glResult();
}

GfxResult GfxContext::generateMips(const GfxTextureViewPtr &shaderResourceView)
{
    const char *what = "generateMips";
    if (const GfxResult r = begin(what); r != GfxOk)
        return r;
    if (!shaderResourceView || shaderResourceView->kind() != GfxTextureView::Kind::ShaderResource)
        return refuse(what, "not a shader-resource view");
    const GfxTexturePtr &t = shaderResourceView->texture();
    if (!sameDisplay(t, what))
        return GfxErrorInvalidArg;
    if (!(t->desc().miscFlags & GfxMiscGenerateMips))
        return refuse(what, "the texture was not made for mip generation");
    checkOwnership(*t, what);
    checkRead(*t, "generates mips of");
    glGenerateTextureMipmap(t->glName());
    noteWrite(*t);
    return glResult();
}

GfxResult GfxContext::map(const GfxResourcePtr &resource, int subresource, GfxMapType type,
                          GfxMapFlags flags, GfxMappedSubresource *out)
{
    const char *what = "map";
    if (out)
        *out = GfxMappedSubresource();
    if (const GfxResult r = begin(what); r != GfxOk)
        return r;
    if (!resource || !out || !sameDisplay(resource, what))
        return refuse(what, "a missing resource or result");
    checkOwnership(*resource, what);
    const bool doNotWait = flags & GfxMapDoNotWait;

    if (resource->kind() == GfxResource::Kind::Buffer) {
        auto &b = static_cast<GfxBuffer &>(*resource);
        const GfxBufferDesc &d = b.desc();
        if (subresource != 0)
            return refuse(what, "a buffer has one subresource");
        if (d.usage == GfxUsage::Dynamic) {
            if (type != GfxMapType::WriteDiscard && type != GfxMapType::WriteNoOverwrite)
                return refuse(what, "a dynamic buffer is mapped for writing only");
            if (b.m_mapCount)
                return refuse(what, "the buffer is mapped already", GfxErrorInvalidCall);
            const GLbitfield access =
                GL_MAP_WRITE_BIT | (type == GfxMapType::WriteDiscard ? GL_MAP_INVALIDATE_BUFFER_BIT
                                                                     : GL_MAP_UNSYNCHRONIZED_BIT);
            b.m_mappedData = glMapNamedBufferRange(b.glName(), 0, d.byteWidth, access);
        } else if (d.usage == GfxUsage::Staging) {
            const bool wantsRead = type == GfxMapType::Read || type == GfxMapType::ReadWrite;
            const bool wantsWrite = type == GfxMapType::Write || type == GfxMapType::ReadWrite;
            if ((!wantsRead && !wantsWrite) ||
                (wantsRead && !(d.cpuAccessFlags & GfxCpuAccessRead)) ||
                (wantsWrite && !(d.cpuAccessFlags & GfxCpuAccessWrite)))
                return refuse(what, "a map type the buffer's CPU access does not allow");
            if (!settleCopy(reinterpret_cast<GLsync &>(b.m_pendingCopy), doNotWait))
                return GfxErrorWasStillDrawing;
            if (!b.m_mapCount) {
                GLbitfield access = 0;
                if (d.cpuAccessFlags & GfxCpuAccessRead)
                    access |= GL_MAP_READ_BIT;
                if (d.cpuAccessFlags & GfxCpuAccessWrite)
                    access |= GL_MAP_WRITE_BIT;
                b.m_mappedData = glMapNamedBufferRange(b.glName(), 0, d.byteWidth, access);
            }
        } else {
            return refuse(what, "only dynamic and staging buffers can be mapped");
        }
        if (!b.m_mappedData)
            return glResult() == GfxErrorOutOfMemory ? GfxErrorOutOfMemory : GfxErrorFail;
        ++b.m_mapCount;
        out->data = b.m_mappedData;
        out->rowPitch = int(d.byteWidth);
        out->depthPitch = int(d.byteWidth);
        return GfxOk;
    }

    auto &t = static_cast<GfxTexture &>(*resource);
    GfxTextureStorage &s = *t.storage();
    if (subresource < 0 || subresource >= s.subresourceCount())
        return refuse(what, "a subresource out of range");
    if (s.desc.usage == GfxUsage::Dynamic) {
        if (type != GfxMapType::WriteDiscard || subresource != 0)
            return refuse(what, "a dynamic texture is mapped with WriteDiscard, subresource 0");
        if (s.mapCount)
            return refuse(what, "the texture is mapped already", GfxErrorInvalidCall);
        // Invalidating the whole buffer lets the driver hand out fresh memory only while the
        // GPU may still be uploading the previous contents; re-specifying the store every time
        // would make a software driver allocate (and the kernel zero) a new one per frame.
        s.mappedData = glMapNamedBufferRange(s.buffer, 0, s.bufferBytes,
                                             GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
        if (!s.mappedData)
            return GfxErrorFail;
        s.mapCount = 1;
        out->data = s.mappedData;
        out->rowPitch = int(s.rowPitchOf(0));
        out->depthPitch = int(s.bytesOf(0));
        return GfxOk;
    }
    if (!s.isStaging())
        return refuse(what, "only staging and dynamic textures can be mapped");
    const bool wantsRead = type == GfxMapType::Read || type == GfxMapType::ReadWrite;
    const bool wantsWrite = type == GfxMapType::Write || type == GfxMapType::ReadWrite;
    if ((!wantsRead && !wantsWrite) || (wantsRead && !(s.desc.cpuAccessFlags & GfxCpuAccessRead)) ||
        (wantsWrite && !(s.desc.cpuAccessFlags & GfxCpuAccessWrite)))
        return refuse(what, "a map type the texture's CPU access does not allow");
    if (!settleCopy(s.pendingCopy, doNotWait))
        return GfxErrorWasStillDrawing;
    if (!s.mapCount) {
        GLbitfield access = 0;
        if (s.desc.cpuAccessFlags & GfxCpuAccessRead)
            access |= GL_MAP_READ_BIT;
        if (s.desc.cpuAccessFlags & GfxCpuAccessWrite)
            access |= GL_MAP_WRITE_BIT;
        s.mappedData = glMapNamedBufferRange(s.buffer, 0, s.bufferBytes, access);
        if (!s.mappedData)
            return GfxErrorFail;
    }
    ++s.mapCount;
    out->data = static_cast<char *>(s.mappedData) + s.offsetOf(subresource);
    out->rowPitch = int(s.rowPitchOf(subresource));
    out->depthPitch = int(s.bytesOf(subresource));
    return GfxOk;
}

void GfxContext::unmap(const GfxResourcePtr &resource, int subresource)
{
    if (!resource || begin("unmap") != GfxOk)
        return;
    if (resource->kind() == GfxResource::Kind::Buffer) {
        auto &b = static_cast<GfxBuffer &>(*resource);
        if (b.m_mapCount > 0 && --b.m_mapCount == 0) {
            glUnmapNamedBuffer(b.glName());
            b.m_mappedData = nullptr;
        }
        return;
    }
    auto &t = static_cast<GfxTexture &>(*resource);
    GfxTextureStorage &s = *t.storage();
    if (s.mapCount <= 0 || --s.mapCount > 0)
        return;
    glUnmapNamedBuffer(s.buffer);
    s.mappedData = nullptr;
    if (s.desc.usage == GfxUsage::Dynamic && subresource == 0) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, s.buffer);
        s.uploadFromBuffer(0, GfxBox{0, 0, 0, s.widthOf(0), s.heightOf(0), 1}, 0, s.widthOf(0));
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
}

bool GfxContext::isCopyFinished(const GfxResourcePtr &staging)
{
    if (!staging || begin("isCopyFinished") != GfxOk)
        return false;
    GLsync *sync = nullptr;
    if (staging->kind() == GfxResource::Kind::Buffer)
        sync = reinterpret_cast<GLsync *>(&static_cast<GfxBuffer &>(*staging).m_pendingCopy);
    else
        sync = &static_cast<GfxTexture &>(*staging).storage()->pendingCopy;
    return settleCopy(*sync, true);
}

GfxResult GfxContext::readSubresource(const GfxTexturePtr &texture, int subresource,
                                      QByteArray *out, int *rowPitch)
{
    const char *what = "readSubresource";
    if (const GfxResult r = begin(what); r != GfxOk)
        return r;
    if (!texture || !out || !sameDisplay(texture, what))
        return refuse(what, "a missing texture or result");
    GfxTextureStorage &s = *texture->storage();
    if (subresource < 0 || subresource >= s.subresourceCount())
        return refuse(what, "a subresource out of range");
    if (s.desc.sampleDesc.count > 1)
        return refuse(what, "a multisampled texture (resolve it first)");
    out->resize(s.bytesOf(subresource));
    if (rowPitch)
        *rowPitch = int(s.rowPitchOf(subresource));
    if (s.isStaging()) {
        if (s.mapCount)
            return refuse(what, "the texture is mapped", GfxErrorInvalidCall);
        settleCopy(s.pendingCopy, false);
        glGetNamedBufferSubData(s.buffer, s.offsetOf(subresource), out->size(), out->data());
        return glResult();
    }
    checkOwnership(*texture, what);
    checkRead(*texture, "reads back");
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    const GfxBox whole{0, 0, 0, s.widthOf(subresource), s.heightOf(subresource), 1};
    s.downloadToBuffer(subresource, whole, reinterpret_cast<qint64>(out->data()),
                       s.widthOf(subresource), out->size());
    return glResult();
}

void GfxContext::setRenderTarget(const GfxTextureViewPtr &renderTargetView)
{
    if (!onOwnerThread("setRenderTarget"))
        return;
    if (renderTargetView && renderTargetView->kind() != GfxTextureView::Kind::RenderTarget) {
        qWarning("[gfx] setRenderTarget refused: not a render-target view");
        return;
    }
    m_renderTarget = renderTargetView;
    if (m_renderTarget) {
        const GfxTexturePtr &t = m_renderTarget->texture();
        const int mip = m_renderTarget->firstMip();
        m_viewport = GfxViewport{
            0, 0, float(gfxMipExtent(t->width(), mip)), float(gfxMipExtent(t->height(), mip)),
            0, 1};
    }
}

GfxResult GfxContext::clearRenderTargetView(const GfxTextureViewPtr &renderTargetView,
                                            const std::array<float, 4> &rgba)
{
    const char *what = "clearRenderTargetView";
    if (const GfxResult r = begin(what); r != GfxOk)
        return r;
    if (!renderTargetView || renderTargetView->kind() != GfxTextureView::Kind::RenderTarget)
        return refuse(what, "not a render-target view");
    const GfxTexturePtr &t = renderTargetView->texture();
    if (!sameDisplay(t, what))
        return GfxErrorInvalidArg;
    checkOwnership(*t, what);
    const GLuint fbo = framebufferOf(*renderTargetView);
    if (!fbo)
        return refuse(what, "the texture cannot be a framebuffer", GfxErrorFail);
    // A clear covers the whole view whatever the scissor and write mask; the next draw sets
    // both again.
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (t->format() == GfxFormat::R32Uint) {
        const GLuint v[4] = {GLuint(rgba[0]), GLuint(rgba[1]), GLuint(rgba[2]), GLuint(rgba[3])};
        glClearNamedFramebufferuiv(fbo, GL_COLOR, 0, v);
    } else {
        glClearNamedFramebufferfv(fbo, GL_COLOR, 0, rgba.data());
    }
    noteWrite(*t);
    return GfxOk;
}

void GfxContext::setViewport(const GfxViewport &viewport)
{
    if (onOwnerThread("setViewport"))
        m_viewport = viewport;
}

void GfxContext::setScissorRect(const QRect &rect)
{
    if (onOwnerThread("setScissorRect"))
        m_scissor = rect;
}

void GfxContext::setBlendState(const GfxBlendDesc &blend)
{
    if (onOwnerThread("setBlendState"))
        m_blend = blend;
}

void GfxContext::setVertexShader(quint32 program)
{
    if (!onOwnerThread("setVertexShader"))
        return;
    m_vertexProgram = program;
    m_stagesDirty = true;
}

void GfxContext::setPixelShader(quint32 program)
{
    if (!onOwnerThread("setPixelShader"))
        return;
    m_pixelProgram = program;
    m_stagesDirty = true;
}

void GfxContext::setComputeShader(quint32 program)
{
    if (!onOwnerThread("setComputeShader"))
        return;
    m_computeProgram = program;
    m_stagesDirty = true;
}

void GfxContext::setProgram(quint32 program)
{
    if (onOwnerThread("setProgram"))
        m_program = program;
}

quint32 GfxContext::programPipeline() const
{
    return m_device->objects().pipeline();
}

void GfxContext::setShaderResource(int slot, const GfxTextureViewPtr &shaderResourceView)
{
    if (!onOwnerThread("setShaderResource") || slot < 0 || slot >= maxSlots)
        return;
    if (shaderResourceView && shaderResourceView->kind() != GfxTextureView::Kind::ShaderResource) {
        qWarning("[gfx] setShaderResource refused: not a shader-resource view");
        return;
    }
    m_shaderResources[size_t(slot)] = shaderResourceView;
}

void GfxContext::setSampler(int slot, const GfxSamplerPtr &sampler)
{
    if (onOwnerThread("setSampler") && slot >= 0 && slot < maxSlots)
        m_samplers[size_t(slot)] = sampler;
}

void GfxContext::setConstantBuffer(int slot, const GfxBufferPtr &buffer)
{
    if (onOwnerThread("setConstantBuffer") && slot >= 0 && slot < maxSlots)
        m_constantBuffers[size_t(slot)] = buffer;
}

void GfxContext::setStorageBuffer(int slot, const GfxBufferPtr &buffer)
{
    if (onOwnerThread("setStorageBuffer") && slot >= 0 && slot < maxSlots) {
        m_storageBuffers[size_t(slot)] = buffer;
        m_counterResets[size_t(slot)] = -1;
    }
}

void GfxContext::setAppendBuffer(int slot, const GfxBufferPtr &buffer, int initialCount)
{
    if (!onOwnerThread("setAppendBuffer") || slot < 0 || slot >= maxSlots)
        return;
    m_storageBuffers[size_t(slot)] = buffer;
    m_counterResets[size_t(slot)] = buffer && buffer->hasAppendCounter() ? initialCount : -1;
}

GfxResult GfxContext::copyStructureCount(const GfxBufferPtr &dst, qint64 dstOffset,
                                         const GfxBufferPtr &src)
{
    if (const GfxResult r = begin("copyStructureCount"); r != GfxOk)
        return r;
    if (!dst || !src || !src->hasAppendCounter())
        return refuse("copyStructureCount",
                      "no destination, or a source without an append counter");
    if (!sameDisplay(dst, "copyStructureCount") || !sameDisplay(src, "copyStructureCount"))
        return GfxErrorInvalidArg;
    if (dstOffset < 0 || dstOffset % 4 != 0 || dstOffset + 4 > dst->byteWidth())
        return refuse("copyStructureCount", "the offset is not a 4-byte place inside the buffer");
    if (dst->desc().usage == GfxUsage::Immutable || dst->desc().usage == GfxUsage::Dynamic)
        return refuse("copyStructureCount", "the destination is not GPU-written");
    glMemoryBarrier(GL_ATOMIC_COUNTER_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);
    glCopyNamedBufferSubData(src->counterGlName(), dst->glName(), 0, dstOffset, 4);
    return GfxOk;
}

GfxResult GfxContext::clearBuffer(const GfxBufferPtr &buffer, quint32 value)
{
    if (const GfxResult r = begin("clearBuffer"); r != GfxOk)
        return r;
    if (!buffer || buffer->desc().usage != GfxUsage::Default || buffer->byteWidth() % 4 != 0)
        return refuse("clearBuffer", "not a default-usage buffer of whole 32-bit values");
    if (!sameDisplay(buffer, "clearBuffer"))
        return GfxErrorInvalidArg;
    glClearNamedBufferData(buffer->glName(), GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &value);
    return GfxOk;
}

GfxResult GfxContext::drawInstanced(int vertexCountPerInstance, int instanceCount, int startVertex,
                                    int startInstance)
{
    if (const GfxResult r = begin("drawInstanced"); r != GfxOk)
        return r;
    if (vertexCountPerInstance < 0 || instanceCount < 0 || startVertex < 0 || startInstance < 0)
        return refuse("drawInstanced", "a negative count or start");
    if (const GfxResult r = applyGraphicsState(); r != GfxOk)
        return r;
    glDrawArraysInstancedBaseInstance(glTopology(m_topology), startVertex, vertexCountPerInstance,
                                      instanceCount, GLuint(startInstance));
    if (m_renderTarget)
        noteWrite(*m_renderTarget->texture());
    return GfxOk;
}

GfxResult GfxContext::beginTimer(const GfxTimerQueryPtr &query)
{
    if (const GfxResult r = begin("beginTimer"); r != GfxOk)
        return r;
    if (!query || query->m_running)
        return refuse("beginTimer", "no timer, or the timer is already running");
    if (query->m_device.lock().get() != m_device)
        return refuse("beginTimer", "the timer belongs to another device");
    glQueryCounter(query->m_start, GL_TIMESTAMP);
    query->m_running = true;
    return GfxOk;
}

GfxResult GfxContext::endTimer(const GfxTimerQueryPtr &query)
{
    if (const GfxResult r = begin("endTimer"); r != GfxOk)
        return r;
    if (!query || !query->m_running)
        return refuse("endTimer", "the timer is not running");
    glQueryCounter(query->m_end, GL_TIMESTAMP);
    query->m_running = false;
    query->m_ended = true;
    return GfxOk;
}

GfxResult GfxContext::commitTiles(const GfxTexturePtr &texture, int mip, const QRect &region,
                                  bool commit)
{
    if (const GfxResult r = begin("commitTiles"); r != GfxOk)
        return r;
    if (!texture || !(texture->desc().miscFlags & GfxMiscTiled))
        return refuse("commitTiles", "not a tiled texture");
    if (!sameDisplay(texture, "commitTiles"))
        return GfxErrorInvalidArg;
    const auto commitment = gfxEntryPoints().glTexPageCommitment;
    int pageW = 0;
    int pageH = 0;
    if (!commitment || !m_device->sparsePageSize(texture->format(), &pageW, &pageH))
        return refuse("commitTiles", "this device has no sparse textures", GfxErrorUnsupported);
    if (mip < 0 || mip >= texture->mipLevels())
        return refuse("commitTiles", "no such mip level");
    const int levelW = texture->subresourceWidth(mip);
    const int levelH = texture->subresourceHeight(mip);
    const QRect clipped = region.intersected(QRect(0, 0, levelW, levelH));
    if (clipped.isEmpty())
        return GfxOk;
    // Whole pages; a level edge that is not on a page edge counts as one.
    const int x0 = clipped.left() / pageW * pageW;
    const int y0 = clipped.top() / pageH * pageH;
    const int x1 = std::min(levelW, (clipped.right() / pageW + 1) * pageW);
    const int y1 = std::min(levelH, (clipped.bottom() / pageH + 1) * pageH);
    glBindTexture(GL_TEXTURE_2D, texture->glName());
    commitment(GL_TEXTURE_2D, mip, x0, y0, 0, x1 - x0, y1 - y0, 1, commit ? GL_TRUE : GL_FALSE);
    glBindTexture(GL_TEXTURE_2D, 0);
    const GLenum error = glGetError();
    return error == GL_NO_ERROR ? GfxOk
                                : (error == GL_OUT_OF_MEMORY ? GfxErrorOutOfMemory : GfxErrorFail);
}

void GfxContext::setUnorderedAccessView(int slot, const GfxTextureViewPtr &unorderedAccessView)
{
    if (!onOwnerThread("setUnorderedAccessView") || slot < 0 || slot >= maxSlots)
        return;
    if (unorderedAccessView &&
        unorderedAccessView->kind() != GfxTextureView::Kind::UnorderedAccess) {
        qWarning("[gfx] setUnorderedAccessView refused: not an unordered-access view");
        return;
    }
    m_unorderedAccess[size_t(slot)] = unorderedAccessView;
}

void GfxContext::setVertexBuffer(int slot, const GfxBufferPtr &buffer, int stride, int offset)
{
    if (onOwnerThread("setVertexBuffer") && slot >= 0 && slot < maxSlots)
        m_vertexBuffers[size_t(slot)] = VertexBinding{buffer, stride, offset};
}

void GfxContext::setInputLayout(const QList<GfxVertexAttribute> &attributes)
{
    if (!onOwnerThread("setInputLayout"))
        return;
    m_inputLayout = attributes;
    m_inputLayoutDirty = true;
}

void GfxContext::setIndexBuffer(const GfxBufferPtr &buffer, GfxIndexFormat format, int offset)
{
    if (!onOwnerThread("setIndexBuffer"))
        return;
    m_indexBuffer = buffer;
    m_indexFormat = format;
    m_indexOffset = offset;
}

void GfxContext::setPrimitiveTopology(GfxTopology topology)
{
    if (onOwnerThread("setPrimitiveTopology"))
        m_topology = topology;
}

void GfxContext::clearState()
{
    if (!onOwnerThread("clearState"))
        return;
    m_renderTarget.reset();
    m_viewport = GfxViewport();
    m_scissor = QRect();
    m_blend = GfxBlendDesc();
    m_vertexProgram = m_pixelProgram = m_computeProgram = m_program = 0;
    m_stagesDirty = true;
    m_shaderResources.fill({});
    m_samplers.fill({});
    m_constantBuffers.fill({});
    m_storageBuffers.fill({});
    m_counterResets.fill(-1);
    m_unorderedAccess.fill({});
    m_vertexBuffers.fill({});
    m_inputLayout.clear();
    m_inputLayoutDirty = true;
    m_indexBuffer.reset();
    m_topology = GfxTopology::TriangleList;
}

// A linked program wins over the separable stages, which are re-staged only after a change.
void GfxContext::applyProgram()
{
    const GLuint pipeline = m_device->objects().pipeline();
    if (m_program) {
        glUseProgram(m_program);
    } else {
        glUseProgram(0);
        if (m_stagesDirty) {
            glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, m_vertexProgram);
            glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, m_pixelProgram);
            glUseProgramStages(pipeline, GL_COMPUTE_SHADER_BIT, m_computeProgram);
            m_stagesDirty = false;
        }
        glBindProgramPipeline(pipeline);
    }
}

void GfxContext::applyResourceBindings(bool compute)
{
    std::array<GLuint, maxSlots> textures{};
    std::array<GLuint, maxSlots> samplers{};
    std::array<GLuint, maxSlots> uniforms{};
    std::array<GLuint, maxSlots> storage{};
    for (size_t i = 0; i < size_t(maxSlots); ++i) {
        if (const GfxTextureViewPtr &v = m_shaderResources[i];
            v && sameDisplay(v->texture(), "draw")) {
            checkOwnership(*v->texture(), "draw");
            checkRead(*v->texture(), "samples");
            textures[i] = v->glName();
        }
        samplers[i] = m_samplers[i] ? m_samplers[i]->glName() : 0;
        uniforms[i] = m_constantBuffers[i] ? m_constantBuffers[i]->glName() : 0;
        storage[i] = m_storageBuffers[i] ? m_storageBuffers[i]->glName() : 0;
    }
    glBindTextures(0, maxSlots, textures.data());
    glBindSamplers(0, maxSlots, samplers.data());
    glBindBuffersBase(GL_UNIFORM_BUFFER, 0, maxSlots, uniforms.data());
    glBindBuffersBase(GL_SHADER_STORAGE_BUFFER, 0, maxSlots, storage.data());
    std::array<GLuint, maxSlots> counters{};
    for (size_t i = 0; i < size_t(maxSlots); ++i) {
        const GfxBufferPtr &b = m_storageBuffers[i];
        if (!b || !b->hasAppendCounter())
            continue;
        counters[i] = b->counterGlName();
        if (m_counterResets[i] >= 0) {
            const GLuint initial = GLuint(m_counterResets[i]);
            glNamedBufferSubData(counters[i], 0, sizeof initial, &initial);
            m_counterResets[i] = -1;
        }
    }
    glBindBuffersBase(GL_ATOMIC_COUNTER_BUFFER, 0, maxSlots, counters.data());
    if (!compute)
        return;
    glBindImageTextures(0, maxSlots, nullptr);
    for (size_t i = 0; i < size_t(maxSlots); ++i) {
        const GfxTextureViewPtr &v = m_unorderedAccess[i];
        if (!v || !sameDisplay(v->texture(), "dispatch"))
            continue;
        const GfxTexturePtr &t = v->texture();
        checkOwnership(*t, "dispatch");
        checkRead(*t, "reads and writes");
        glBindImageTexture(GLuint(i), t->glName(), v->firstMip(),
                           t->arraySize() > 1 ? GL_TRUE : GL_FALSE, 0, GL_READ_WRITE,
                           t->glInternalFormat());
    }
}

GfxResult GfxContext::applyGraphicsState()
{
    GLuint fbo = 0;
    if (m_renderTarget) {
        if (!sameDisplay(m_renderTarget->texture(), "draw"))
            return GfxErrorInvalidArg;
        checkOwnership(*m_renderTarget->texture(), "draw");
        fbo = framebufferOf(*m_renderTarget);
        if (!fbo)
            return refuse("draw", "the render target cannot be a framebuffer", GfxErrorFail);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    glViewportIndexedf(0, m_viewport.topLeftX, m_viewport.topLeftY, m_viewport.width,
                       m_viewport.height);
    glDepthRangeIndexed(0, m_viewport.minDepth, m_viewport.maxDepth);
    if (m_scissor.isNull()) {
        glDisable(GL_SCISSOR_TEST);
    } else {
        glEnable(GL_SCISSOR_TEST);
        glScissor(m_scissor.x(), m_scissor.y(), m_scissor.width(), m_scissor.height());
    }
    if (m_blend.enabled) {
        glEnablei(GL_BLEND, 0);
        glBlendFuncSeparatei(0, glBlendFactor(m_blend.srcColor), glBlendFactor(m_blend.destColor),
                             glBlendFactor(m_blend.srcAlpha), glBlendFactor(m_blend.destAlpha));
        glBlendEquationSeparatei(0, glBlendOp(m_blend.colorOp), glBlendOp(m_blend.alphaOp));
    } else {
        glDisablei(GL_BLEND, 0);
    }
    const quint8 mask = m_blend.writeMask;
    glColorMaski(0, mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);

    applyProgram();
    applyResourceBindings(false);

    const GLuint vao = m_device->objects().vertexArray();
    glBindVertexArray(vao);
    for (size_t i = 0; i < size_t(maxSlots); ++i) {
        const VertexBinding &v = m_vertexBuffers[i];
        glVertexArrayVertexBuffer(vao, GLuint(i), v.buffer ? v.buffer->glName() : 0, v.offset,
                                  v.stride);
    }
    if (m_inputLayoutDirty) {
        for (int location = 0; location < m_enabledAttributes; ++location)
            glDisableVertexArrayAttrib(vao, GLuint(location));
        m_enabledAttributes = 0;
        for (const GfxVertexAttribute &a : std::as_const(m_inputLayout)) {
            GLint size = 4;
            GLenum type = GL_FLOAT;
            GLboolean normalized = GL_FALSE;
            vertexFormat(a.format, &size, &type, &normalized);
            glEnableVertexArrayAttrib(vao, GLuint(a.location));
            glVertexArrayAttribFormat(vao, GLuint(a.location), size, type, normalized,
                                      GLuint(a.offset));
            glVertexArrayAttribBinding(vao, GLuint(a.location), GLuint(a.slot));
            m_enabledAttributes = qMax(m_enabledAttributes, a.location + 1);
        }
        m_inputLayoutDirty = false;
    }
    glVertexArrayElementBuffer(vao, m_indexBuffer ? m_indexBuffer->glName() : 0);
    return GfxOk;
}

void GfxContext::applyComputeState()
{
    applyProgram();
    applyResourceBindings(true);
}

GfxResult GfxContext::draw(int vertexCount, int startVertex)
{
    if (const GfxResult r = begin("draw"); r != GfxOk)
        return r;
    if (vertexCount < 0 || startVertex < 0)
        return refuse("draw", "a negative count or start");
    if (const GfxResult r = applyGraphicsState(); r != GfxOk)
        return r;
    glDrawArrays(glTopology(m_topology), startVertex, vertexCount);
    if (m_renderTarget)
        noteWrite(*m_renderTarget->texture());
    return GfxOk;
}

GfxResult GfxContext::drawIndexed(int indexCount, int startIndex, int baseVertex)
{
    if (const GfxResult r = begin("drawIndexed"); r != GfxOk)
        return r;
    if (!m_indexBuffer || indexCount < 0 || startIndex < 0)
        return refuse("drawIndexed", "no index buffer, or a negative count or start");
    if (const GfxResult r = applyGraphicsState(); r != GfxOk)
        return r;
    const bool wide = m_indexFormat == GfxIndexFormat::Uint32;
    const qintptr offset = m_indexOffset + qintptr(startIndex) * (wide ? 4 : 2);
    glDrawElementsBaseVertex(glTopology(m_topology), indexCount,
                             wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void *>(offset), baseVertex);
    if (m_renderTarget)
        noteWrite(*m_renderTarget->texture());
    return GfxOk;
}

GfxResult GfxContext::dispatch(int groupsX, int groupsY, int groupsZ)
{
    if (const GfxResult r = begin("dispatch"); r != GfxOk)
        return r;
    if (groupsX < 0 || groupsY < 0 || groupsZ < 0)
        return refuse("dispatch", "a negative group count");
    if (!m_program && !m_computeProgram)
        return refuse("dispatch", "no compute shader");
    applyComputeState();
    glDispatchCompute(GLuint(groupsX), GLuint(groupsY), GLuint(groupsZ));
    // Direct3D orders a dispatch's writes before every later read; GL needs a barrier for that.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    for (const GfxTextureViewPtr &v : m_unorderedAccess) {
        if (v)
            noteWrite(*v->texture());
    }
    return GfxOk;
}

GfxResult GfxContext::checkFence(const GfxFencePtr &fence, const char *what, const char *verb) const
{
    if (!fence)
        return refuse(what, "no fence");
    if (fence->display() != m_device->display())
        return refuse(what, "a fence of another display (another adapter)");
    if (GfxValidation::isEnabled() && fence->deviceId() != m_device->id())
        GfxValidation::fail(
            QStringLiteral("device #%1 %2 fence #%3 of device #%4 that it did not open")
                .arg(m_device->id())
                .arg(QLatin1String(verb))
                .arg(fence->fenceId())
                .arg(fence->deviceId()));
    return GfxOk;
}

GfxResult GfxContext::signal(const GfxFencePtr &fence, quint64 value)
{
    if (const GfxResult r = begin("signal"); r != GfxOk)
        return r;
    if (const GfxResult r = checkFence(fence, "signal", "signals"); r != GfxOk)
        return r;
    const GfxResult r = fence->state()->signal(value);
    if (r == GfxErrorInvalidArg) {
        qWarning("[gfx] device #%llu signals fence #%llu with %llu, not above its last value %llu",
                 qulonglong(m_device->id()), qulonglong(fence->fenceId()), qulonglong(value),
                 qulonglong(fence->lastSignaledValue()));
        return r;
    }
    if (r != GfxOk)
        return r;
    for (const std::weak_ptr<GfxTextureStorage> &weak : std::as_const(m_unfencedWrites)) {
        const std::shared_ptr<GfxTextureStorage> s = weak.lock();
        if (!s)
            continue;
        QMutexLocker lock(&s->validationMutex);
        if (s->writerDevice == m_device->id() && !s->writeFenced) {
            s->writeFence = fence->state();
            s->writeValue = value;
            s->writeFenced = true;
        }
    }
    m_unfencedWrites.clear();
    m_device->display()->collectGarbage();
    return GfxOk;
}

GfxResult GfxContext::wait(const GfxFencePtr &fence, quint64 value)
{
    if (const GfxResult r = begin("wait"); r != GfxOk)
        return r;
    if (const GfxResult r = checkFence(fence, "wait", "waits on"); r != GfxOk)
        return r;
    quint64 waitedFor = 0;
    const GfxResult r = fence->state()->gpuWait(value, &waitedFor);
    if (r != GfxOk) {
        qWarning("[gfx] device #%llu waits for fence #%llu value %llu, which was never signalled "
                 "(last %llu)",
                 qulonglong(m_device->id()), qulonglong(fence->fenceId()), qulonglong(value),
                 qulonglong(fence->lastSignaledValue()));
        return r;
    }
    noteFenceObserved(fence->fenceId(), waitedFor);
    return GfxOk;
}

GfxResult GfxContext::flush()
{
    if (const GfxResult r = begin("flush"); r != GfxOk)
        return r;
    glFlush();
    m_device->display()->collectGarbage();
    m_device->objects().sweep();
    return m_device->removedReason();
}

GfxResult GfxContext::finish()
{
    if (const GfxResult r = begin("finish"); r != GfxOk)
        return r;
    glFinish();
    m_device->display()->collectGarbage();
    return m_device->removedReason();
}
