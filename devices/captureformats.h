#pragma once

#include <QtGlobal>

// How a capture device's media subtype is read: the four-character code in the first 32 bits
// of the subtype (little-endian, as the device lists it), and which device rows are shown.
class CaptureFormats
{
public:
    // The subtype number of a four-character code such as "UYVY".
    static constexpr quint32 fourcc(const char (&code)[5])
    {
        return quint32(quint8(code[0])) | quint32(quint8(code[1])) << 8 |
               quint32(quint8(code[2])) << 16 | quint32(quint8(code[3])) << 24;
    }
    static constexpr quint32 kRgb24 = 0xE436EB7D;
    static constexpr quint32 kRgb32 = 0xE436EB7E;
    static constexpr quint32 kArgb32 = 0x773C9AC0;

    // 1 for the UYVY byte order (and its other names), 2 for YUY2 (and its), 0 for the RGB
    // path: an unknown subtype never pretends to be YUV.
    static int captureYuvOrder(quint32 subtype);
    // Whether the capture path reads frames of the subtype without a decoder.
    static bool captureReadableAsIs(quint32 subtype);
    // A DeckLink card's WDM twin is hidden while a native DeckLink input exists (one input,
    // one row), unless ZOMO_SHOW_WDM_DUPES asks for the twins.
    static bool hideWdmTwin(bool isWdmTwin, int nativeDeckLinkInputs);
    // The same rule with the switch given (tests).
    static bool hideWdmTwin(bool isWdmTwin, int nativeDeckLinkInputs, bool showDupes);
};
