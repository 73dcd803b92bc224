#pragma once

#include "lighting/pixelpatch.h"

#include <QString>

// The rules a valid patch obeys. Each check clears the problem text on success, sets it to one
// sentence naming the first problem on failure, and changes nothing else.
bool checkProfile(const PixelProfile &profile, QString *problem = nullptr);
bool checkFixture(const PixelPatch &patch, const PixelFixture &fixture, QString *problem = nullptr);
// skip: index of the node left out of the overlap test (-1 for none).
bool checkNode(const PixelPatch &patch, const PixelNode &node, int skip, QString *problem = nullptr);
bool checkFixtureNumbers(const PixelPatch &patch, QString *problem = nullptr);
bool checkPatchAddresses(const PixelPatch &patch, QString *problem = nullptr);

// First fit of count consecutive free channels inside one universe, lowest universe first.
bool findFreeAddress(const PixelPatch &patch, int count, int *universe, int *startChannel);
