#pragma once

#include <QVariantList>

#include <memory>

class ComposeRun;
class RowModel;
struct ComposeFlags;

// The groups of the composition self-test after the effect catalogue's single-effect checks, in
// the order the run calls them.
namespace composetest
{

// The two audio layers; the second one plays its own file and, once soloed, stays audible.
QVariantMap audioLayerA();
QVariantMap audioLayerB(bool soloed);

void multyScreenGroup(ComposeRun &run, ComposeFlags &f);
void timeAndDisplacementGroups(ComposeRun &run, ComposeFlags &f);
// The editor composition reads a row model; the caller keeps it until the engine is gone.
void soloHoldEditorAudioGroups(ComposeRun &run, ComposeFlags &f, std::unique_ptr<RowModel> &editor);
void clipListGroup(ComposeRun &run, ComposeFlags &f);
void adjustmentEyeKindsGroups(ComposeRun &run, ComposeFlags &f);
void chromaLeaveGroups(ComposeRun &run, ComposeFlags &f, const QVariantList &audioLayers);
void clockGroup(ComposeFlags &f);
void captureFormatGroup(ComposeFlags &f);
void bakeIndexGroup(ComposeFlags &f);
void presentQueueGroup(ComposeFlags &f);
void previewGroup(ComposeFlags &f);

} // namespace composetest
