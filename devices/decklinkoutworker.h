#pragma once

#include "devices/outputslotloop.h"

struct SdiWorker;

// deckLinkOutWorker: plays one output on a DeckLink card's SDI connector until running is cleared
// or the card fails. Finds the card by its count among the output-capable devices, sets the
// connector to SDI, enables the display mode of the SDI table, and hands each due picture over
// synchronously as UYVY in one frame made for the worker's whole life. Every start-up failure,
// and a card that refuses 100 hand-overs in a row, sets the failed flag with its problem.
void deckLinkOutWorker(SdiWorker &w, OutputServiceState &state);
