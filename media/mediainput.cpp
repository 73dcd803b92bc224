#include "media/mediainput.h"

extern "C" {
#include <libavutil/error.h>
}

av::FormatPtr openMediaInput(const QByteArray &utf8Path, const AVIOInterruptCB &interrupt,
                             FileNamePattern pattern, int *error)
{
    int result = AVERROR(ENOENT);
    const auto fail = [&] {
        if (error)
            *error = result;
        return av::FormatPtr();
    };
    if (utf8Path.isEmpty())
        return fail();
    AVFormatContext *raw = avformat_alloc_context();
    if (!raw) {
        result = AVERROR(ENOMEM);
        return fail();
    }
    raw->interrupt_callback = interrupt;
    AVDictionary *options = nullptr;
    // Nested opens (playlist segments, concat entries) inherit the list.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    if (pattern == FileNamePattern::Literal)
        av_dict_set(&options, "pattern_type", "none", 0);
    const QByteArray url = QByteArrayLiteral("file:") + utf8Path;
    result = avformat_open_input(&raw, url.constData(), nullptr, &options);
    const av::DictionaryPtr leftOver(options);
    if (result < 0)
        return fail(); // avformat_open_input has freed the context
    if (error)
        *error = 0;
    return av::FormatPtr(raw);
}
