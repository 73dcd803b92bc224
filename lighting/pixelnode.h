#pragma once

#include <QString>

// An output node: the controller that receives a run of universes.
struct PixelNode
{
    QString name;
    QString addr;   // IPv4, stored trimmed
    int uniFirst = 0;
    int uniCount = 1;
    bool enabled = true;

    bool operator==(const PixelNode &) const = default;
};
