#pragma once

#include "engine/decklayer.h"
#include "engine/decklayerblock.h"

#include <QList>
#include <QObject>

#include <atomic>
#include <functional>
#include <optional>

// The layer lists the decks are composed from: one per program deck (replaced whole by
// setDeckLayers) and the editor's list, rebuilt from the cue editor's row model after edits.
// GUI thread only, apart from audioXfMix.
class DeckLayerLists
{
public:
    static DeckLayerLists &instance();

    // which 0 or 1: the deck's list is replaced; any other value changes nothing.
    void setDeckLayers(int which, QList<DeckLayer> layers);
    // srcSel 0/1: that deck's list; 2: the editor list (rebuilt first when dirty and the
    // editor's rows can be read); anything else: an empty list.
    const QList<DeckLayer> &layerListFor(int srcSel);

    // The deck block for one tick: the list for srcSel composed at ph (the engine pump's
    // tickDeck hands the result to setDeck with its other arguments unchanged).
    void composeFor(int srcSel, double ph, double master, DeckLayerBlock &block);
    // The video master as tickDeck stores it: clamped to 0..1 (NaN reads as 0).
    static double clampMaster(double master);

    // The editor's rows as layers, or nothing while no model can be read. Replacing it marks
    // the editor list dirty.
    using EditorRows = std::function<std::optional<QList<DeckLayer>>()>;
    void setEditorRows(EditorRows rows);
    // The rows of a model that offers them (RowSource), read through a guarded reference; any
    // other object (or none) leaves the editor without rows. Marks the editor list dirty.
    void setEditorModel(QObject *rowModel);
    void editorTouched() { m_editorDirty = true; }
    bool editorDirty() const { return m_editorDirty; }

    void setAudioXfMix(bool on) { m_audioXfMix.store(on); }
    bool audioXfMix() const { return m_audioXfMix.load(); }

private:
    QList<DeckLayer> m_decks[2];
    QList<DeckLayer> m_editor;
    const QList<DeckLayer> m_empty;
    EditorRows m_editorRows;
    bool m_editorDirty = true;
    std::atomic<bool> m_audioXfMix{true};
};
