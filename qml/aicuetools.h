#pragma once

#include "qml/aitoolbranch.h"

#include <QJsonObject>
#include <QJsonValue>

class AiLogic;

// The show state and cue list tools: the model reads the canvas, the bin and the cue list, and
// builds the setlist through the cue list logic (cue.cuelist) on the saved cue rows.
class AiCueTools
{
public:
    static void addTo(AiToolTable &table);

    // Seconds of a timecode argument (a number, or text of one to four pieces split at colons,
    // dots and white space: s, m:s, h:m:s, h:m:s:f at the frame rate); -1 when unreadable.
    static double parseTimecode(const QJsonValue &value, double fps);
    // Applies the present fields of one cue's edit (set_cue_props, set_cues_props).
    static void applyCueProps(AiLogic &ai, int cue, const QJsonObject &fields);
};
