#pragma once

#include "media/inputcc.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class IFrameSource;

// The native side of the live-input settings made in SETUP: which inputs are switched on, a
// colour correction per input, which inputs get full-quality previews, and which device on
// this machine stands for each live source stored in the show. Each table is replaced whole
// and only when it changed, and counts a revision that render threads compare without a lock.

// Makes the list the switched-on set: holds those inputs open and closes what is no longer
// wanted and not in use.
void applyPinnedInputs(const QStringList &urls);
// (resolved Source URL, "HUE|WxH|mode") per pooled live input, in pool order; H held by SETUP,
// U in use, E enabled, each "1" or "0".
QList<QPair<QString, QString>> poolLiveStates();

// JSON object {stored Source URL: this machine's Source URL}.
void setSourceAliasMap(const QString &json);
int aliasRevision();

// JSON object {Source URL: {key: number}}; inputs within 0.0005 of neutral are not stored.
void setInputCcTable(const QString &json);
int correctedInputCount();
// The correction of a pooled live input; false when it has none.
bool inputCcFor(const IFrameSource *source, InputCc &out);
void logInputCcBinding(const IFrameSource *source, int pixelFormat, bool applied, const char *context);
int inputCcRevision();

// JSON array of Source URLs whose previews are drawn at full size.
void setFullQualityPreviews(const QString &json);
// True for a pooled live input not in the full-quality list (its preview is drawn in 480x270).
bool wantsReducedPreview(const IFrameSource *source);
int previewRevision();

// Nearest-neighbour copy of 32-bit pixels (or UYVY words) into a smaller frame.
void reducePreviewFrame(const void *src, int srcW, int srcH, int srcPitch, int pixelFormat,
                        void *dst, int dstPitch, int dstW, int dstH);

// Waits up to timeoutMs for a picture of a live input and returns it as RGBA rows of width * 4
// bytes; false for a URL that is not live or when no picture came.
bool grabStill(const QString &url, QByteArray &bytes, int &width, int &height, int timeoutMs);

// The names the compositor's neighbours know these by.
inline bool inputCcOf(const IFrameSource *source, InputCc &out)
{
    return inputCcFor(source, out);
}
inline bool isPooledLiveSource(const IFrameSource *source)
{
    return wantsReducedPreview(source);
}
inline int inputCcGeneration()
{
    return inputCcRevision();
}
inline int previewQualityGeneration()
{
    return previewRevision();
}
