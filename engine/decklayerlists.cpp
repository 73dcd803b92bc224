#include "engine/decklayerlists.h"

#include "engine/deckcomposer.h"

DeckLayerLists &DeckLayerLists::instance()
{
    static DeckLayerLists lists;
    return lists;
}

void DeckLayerLists::setDeckLayers(int which, QList<DeckLayer> layers)
{
    if (which < 0 || which > 1)
        return;
    m_decks[which] = std::move(layers);
}

const QList<DeckLayer> &DeckLayerLists::layerListFor(int srcSel)
{
    if (srcSel == 0 || srcSel == 1)
        return m_decks[srcSel];
    if (srcSel != 2)
        return m_empty;
    if (m_editorDirty && m_editorRows) {
        if (std::optional<QList<DeckLayer>> rows = m_editorRows()) {
            m_editor = std::move(*rows);
            m_editorDirty = false;
        }
    }
    return m_editor;
}

void DeckLayerLists::setEditorRows(EditorRows rows)
{
    m_editorRows = std::move(rows);
    m_editorDirty = true;
}

void DeckLayerLists::composeFor(int srcSel, double ph, double master, DeckLayerBlock &block)
{
    DeckComposer::composeDeck(layerListFor(srcSel), ph, master, block.packed, block.srcs, block.fx);
}

double DeckLayerLists::clampMaster(double master)
{
    if (!(master > 0.0))
        return 0.0;
    return master > 1.0 ? 1.0 : master;
}
