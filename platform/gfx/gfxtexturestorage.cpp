#include "platform/gfx/gfxtexturestorage_p.h"

#include "platform/gfx/gfxdisplay.h"

#include <QByteArray>

#include <atomic>
#include <cstring>

namespace
{

std::atomic<quint64> nextStorageId{1};

void drainGlErrors()
{
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

GfxResult resultOfGlError(GLenum error)
{
    switch (error) {
    case GL_NO_ERROR:
        return GfxOk;
    case GL_OUT_OF_MEMORY:
        return GfxErrorOutOfMemory;
    case GL_INVALID_VALUE:
    case GL_INVALID_ENUM:
        return GfxErrorInvalidArg;
    default:
        return GfxErrorFail;
    }
}

// Packs rows of `rowBytes` that are `rowPitch` apart into one tight block.
QByteArray packRows(const void *data, qint64 rowPitch, qint64 rowBytes, int rows)
{
    QByteArray packed(rowBytes * rows, Qt::Uninitialized);
    const char *in = static_cast<const char *>(data);
    for (int r = 0; r < rows; ++r)
        std::memcpy(packed.data() + r * rowBytes, in + r * rowPitch, size_t(rowBytes));
    return packed;
}

} // namespace

GfxTextureStorage::GfxTextureStorage(const GfxDisplayPtr &d, const GfxTextureDesc &textureDesc)
    : display(d), desc(textureDesc), info(gfxFormatInfo(textureDesc.format)),
      id(nextStorageId.fetch_add(1))
{
}

GfxTextureStorage::~GfxTextureStorage()
{
    if (!display)
        return;
    if (pendingCopy)
        display->releaseGlObject(GfxDisplay::GlObject::Sync,
                                 reinterpret_cast<quintptr>(pendingCopy));
    display->releaseGlObject(GfxDisplay::GlObject::Texture, name);
    display->releaseGlObject(GfxDisplay::GlObject::Buffer, buffer);
}

GfxResult GfxTextureStorage::create(const GfxDisplayPtr &display, const GfxTextureDesc &desc,
                                    const GfxSubresourceData *initialData,
                                    std::shared_ptr<GfxTextureStorage> *out)
{
    auto s = std::make_shared<GfxTextureStorage>(display, desc);
    drainGlErrors();

    qint64 offset = 0;
    for (int sub = 0; sub < s->subresourceCount(); ++sub) {
        s->offsets.append(offset);
        offset += s->bytesOf(sub);
    }

    if (s->isStaging()) {
        s->bufferBytes = offset;
        glCreateBuffers(1, &s->buffer);
        GLbitfield flags = GL_DYNAMIC_STORAGE_BIT;
        if (desc.cpuAccessFlags & GfxCpuAccessRead)
            flags |= GL_MAP_READ_BIT;
        if (desc.cpuAccessFlags & GfxCpuAccessWrite)
            flags |= GL_MAP_WRITE_BIT;
        glNamedBufferStorage(s->buffer, s->bufferBytes, nullptr, flags | GL_CLIENT_STORAGE_BIT);
        if (const GfxResult r = resultOfGlError(glGetError()); gfxFailed(r))
            return r;
        if (initialData) {
            for (int sub = 0; sub < s->subresourceCount(); ++sub) {
                const GfxSubresourceData &d = initialData[sub];
                if (!d.data)
                    continue;
                const qint64 rowBytes = s->rowPitchOf(sub);
                const int rows = gfxRowCount(desc.format, s->heightOf(sub));
                const qint64 pitch = d.rowPitch > 0 ? d.rowPitch : rowBytes;
                const QByteArray packed = packRows(d.data, pitch, rowBytes, rows);
                glNamedBufferSubData(s->buffer, s->offsetOf(sub), packed.size(),
                                     packed.constData());
            }
        }
        *out = std::move(s);
        return GfxOk;
    }

    if (desc.depth > 1) {
        // 3D: one level, contents with their own row and slice pitches.
        s->target = GL_TEXTURE_3D;
        glCreateTextures(GL_TEXTURE_3D, 1, &s->name);
        glTextureStorage3D(s->name, 1, s->info->glInternalFormat, desc.width, desc.height,
                           desc.depth);
        if (const GfxResult r = resultOfGlError(glGetError()); gfxFailed(r))
            return r;
        glTextureParameteri(s->name, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(s->name, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
            glTextureParameteri(s->name, wrap, GL_CLAMP_TO_EDGE);
        if (initialData && initialData->data) {
            const qint64 rowBytes = s->rowPitchOf(0);
            const qint64 rowPitch = initialData->rowPitch > 0 ? initialData->rowPitch : rowBytes;
            const qint64 slicePitch =
                initialData->slicePitch > 0 ? initialData->slicePitch : rowPitch * desc.height;
            if (rowPitch < rowBytes || rowPitch % s->info->bytesPerBlock != 0 ||
                slicePitch < rowPitch * desc.height || slicePitch % rowPitch != 0)
                return GfxErrorInvalidArg;
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(rowPitch / s->info->bytesPerBlock));
            glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, GLint(slicePitch / rowPitch));
            glTextureSubImage3D(s->name, 0, 0, 0, 0, desc.width, desc.height, desc.depth,
                                s->info->glFormat, s->info->glType, initialData->data);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
        }
        if (const GfxResult r = resultOfGlError(glGetError()); gfxFailed(r))
            return r;
        *out = std::move(s);
        return GfxOk;
    }

    const bool multisampled = desc.sampleDesc.count > 1;
    const bool array = desc.arraySize > 1;
    s->target = multisampled ? (array ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_MULTISAMPLE)
                             : (array ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D);
    glCreateTextures(s->target, 1, &s->name);
    const GLenum internal = s->info->glInternalFormat;
    if (desc.miscFlags & GfxMiscTiled) {
        // Virtual storage: no page has memory until GfxContext::commitTiles commits it.
        glTextureParameteri(s->name, GL_TEXTURE_SPARSE_ARB, GL_TRUE);
        glTextureParameteri(s->name, GL_VIRTUAL_PAGE_SIZE_INDEX_ARB, 0);
    }
    if (multisampled && array)
        glTextureStorage3DMultisample(s->name, desc.sampleDesc.count, internal, desc.width,
                                      desc.height, desc.arraySize, GL_TRUE);
    else if (multisampled)
        glTextureStorage2DMultisample(s->name, desc.sampleDesc.count, internal, desc.width,
                                      desc.height, GL_TRUE);
    else if (array)
        glTextureStorage3D(s->name, desc.mipLevels, internal, desc.width, desc.height,
                           desc.arraySize);
    else
        glTextureStorage2D(s->name, desc.mipLevels, internal, desc.width, desc.height);
    if (const GfxResult r = resultOfGlError(glGetError()); gfxFailed(r))
        return r; // the storage's destructor deletes the name

    if (!multisampled) {
        // Direct3D's default sampler state, for shaders that sample without a sampler bound.
        glTextureParameteri(s->name, GL_TEXTURE_MIN_FILTER,
                            desc.mipLevels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        glTextureParameteri(s->name, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTextureParameteri(s->name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTextureParameteri(s->name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }

    if (desc.usage == GfxUsage::Dynamic) {
        s->bufferBytes = s->bytesOf(0);
        glCreateBuffers(1, &s->buffer);
        glNamedBufferData(s->buffer, s->bufferBytes, nullptr, GL_STREAM_DRAW);
        if (const GfxResult r = resultOfGlError(glGetError()); gfxFailed(r))
            return r;
    }

    if (initialData) {
        for (int sub = 0; sub < s->subresourceCount(); ++sub) {
            const GfxSubresourceData &d = initialData[sub];
            if (!d.data)
                continue;
            const GfxBox whole{0, 0, 0, s->widthOf(sub), s->heightOf(sub), 1};
            if (const GfxResult r = s->upload(sub, whole, d.data, d.rowPitch); gfxFailed(r))
                return r;
        }
    }
    if (const GfxResult r = resultOfGlError(glGetError()); gfxFailed(r))
        return r;
    *out = std::move(s);
    return GfxOk;
}

GfxResult GfxTextureStorage::upload(int sub, const GfxBox &box, const void *data,
                                    qint64 rowPitch) const
{
    const int w = box.right - box.left;
    const int h = box.bottom - box.top;
    const qint64 rowBytes = gfxRowPitch(desc.format, w);
    const int rows = gfxRowCount(desc.format, h);
    if (rowPitch <= 0)
        rowPitch = rowBytes;
    if (rowPitch < rowBytes)
        return GfxErrorInvalidArg;

    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    QByteArray packed;
    const void *pixels = data;
    int rowLength = 0;
    if (rowPitch != rowBytes) {
        if (!info->compressed && rowPitch % info->bytesPerBlock == 0) {
            rowLength = int(rowPitch / info->bytesPerBlock);
        } else {
            packed = packRows(data, rowPitch, rowBytes, rows);
            pixels = packed.constData();
        }
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    const int mip = mipOf(sub);
    const int slice = sliceOf(sub);
    const bool array = target == GL_TEXTURE_2D_ARRAY;
    if (info->compressed) {
        const GLsizei bytes = GLsizei(rowBytes * rows);
        if (array)
            glCompressedTextureSubImage3D(name, mip, box.left, box.top, slice, w, h, 1,
                                          info->glInternalFormat, bytes, pixels);
        else
            glCompressedTextureSubImage2D(name, mip, box.left, box.top, w, h,
                                          info->glInternalFormat, bytes, pixels);
    } else if (array) {
        glTextureSubImage3D(name, mip, box.left, box.top, slice, w, h, 1, info->glFormat,
                            info->glType, pixels);
    } else {
        glTextureSubImage2D(name, mip, box.left, box.top, w, h, info->glFormat, info->glType,
                            pixels);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return resultOfGlError(glGetError());
}

void GfxTextureStorage::uploadFromBuffer(int sub, const GfxBox &box, qint64 offset,
                                         int rowLengthPixels) const
{
    const int w = box.right - box.left;
    const int h = box.bottom - box.top;
    const int mip = mipOf(sub);
    const int slice = sliceOf(sub);
    const bool array = target == GL_TEXTURE_2D_ARRAY;
    const void *at = reinterpret_cast<const void *>(offset);
    if (info->compressed) {
        const GLsizei bytes = GLsizei(gfxSubresourceBytes(desc.format, w, h));
        if (array)
            glCompressedTextureSubImage3D(name, mip, box.left, box.top, slice, w, h, 1,
                                          info->glInternalFormat, bytes, at);
        else
            glCompressedTextureSubImage2D(name, mip, box.left, box.top, w, h,
                                          info->glInternalFormat, bytes, at);
        return;
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLengthPixels == w ? 0 : rowLengthPixels);
    if (array)
        glTextureSubImage3D(name, mip, box.left, box.top, slice, w, h, 1, info->glFormat,
                            info->glType, at);
    else
        glTextureSubImage2D(name, mip, box.left, box.top, w, h, info->glFormat, info->glType, at);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void GfxTextureStorage::downloadToBuffer(int sub, const GfxBox &box, qint64 offset,
                                         int rowLengthPixels, qint64 bufferSize) const
{
    const int w = box.right - box.left;
    const int h = box.bottom - box.top;
    const int mip = mipOf(sub);
    const int z = target == GL_TEXTURE_2D_ARRAY ? sliceOf(sub) : 0;
    void *at = reinterpret_cast<void *>(offset);
    if (info->compressed) {
        glGetCompressedTextureSubImage(name, mip, box.left, box.top, z, w, h, 1,
                                       GLsizei(bufferSize), at);
        return;
    }
    glPixelStorei(GL_PACK_ROW_LENGTH, rowLengthPixels == w ? 0 : rowLengthPixels);
    // Reading through a framebuffer takes the driver's fast readback path; fetching the
    // texture image directly is two to three times slower on Mesa.
    GLuint fbo = 0;
    glCreateFramebuffers(1, &fbo);
    if (target == GL_TEXTURE_2D_ARRAY)
        glNamedFramebufferTextureLayer(fbo, GL_COLOR_ATTACHMENT0, name, mip, z);
    else
        glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, name, mip);
    glNamedFramebufferReadBuffer(fbo, GL_COLOR_ATTACHMENT0);
    if (glCheckNamedFramebufferStatus(fbo, GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        GLint previous = 0;
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadPixels(box.left, box.top, w, h, info->glFormat, info->glType, at);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    } else {
        glGetTextureSubImage(name, mip, box.left, box.top, z, w, h, 1, info->glFormat,
                             info->glType, GLsizei(bufferSize), at);
    }
    glDeleteFramebuffers(1, &fbo);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}
