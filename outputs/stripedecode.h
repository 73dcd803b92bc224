#pragma once

#include "outputs/calibrationresult.h"

#include <QString>

#include <cstdint>
#include <vector>

// Turns a scan's Gray-code captures into the projector position that lights each camera cell.
// Pure computation on the records; runs on the scan thread and in the self-test.

// Fills the grid and projector sizes, projX, projY, valid, contrastCells, resolvedX/Y and
// regionCells. Empty on success, otherwise the operator's text of the failure.
QString decodeStripes(CalibrationResult &result, const StripeCaptures &captures);

// Replaces each valid cell by the per-axis median of the valid cells of its 3 x 3 block; a cell
// with three or fewer valid neighbours (itself included) becomes invalid.
void medianFilterCodes(CalibrationResult &result);

// How many leading bits at least half of the lit cells tell apart from their inverse.
int countResolvedBits(const std::vector<std::vector<uint16_t>> &stripes,
                      const std::vector<std::vector<uint16_t>> &inverse,
                      const std::vector<uint8_t> &litMask, int contrastCells);

// The integer a reflected Gray code stands for.
uint32_t grayDecode(uint32_t g);

// Whether a stripe and its inverse differ clearly enough to trust the bit.
inline bool stripeBitClear(int pos, int inv)
{
    const int diff = pos > inv ? pos - inv : inv - pos;
    const int floor = (pos + inv) / 12;
    return diff > (floor > 12 ? floor : 12);
}
