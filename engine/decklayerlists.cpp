#include "engine/decklayerlists.h"

#include "engine/deckcomposer.h"
#include "engine/rowsource.h"

DeckLayerLists &DeckLayerLists::instance()
{
    static DeckLayerLists lists;
    return lists;
}

void DeckLayerLists::setDeckLayers(int which, const QVariantList &layers)
{
    if (which < 0 || which > 1)
        return;
    QList<DeckLayer> &list = m_decks[which];
    list.clear();
    list.reserve(layers.size());
    for (const QVariant &layer : layers)
        list.append(DeckLayer::parse(layer.toMap()));
}

const QList<DeckLayer> &DeckLayerLists::layerListFor(int srcSel)
{
    if (srcSel == 0 || srcSel == 1)
        return m_decks[srcSel];
    if (srcSel != 2)
        return m_empty;
    // setEditorModel only keeps models that offer their rows.
    const RowSource *model = qobject_cast<RowSource *>(m_editorModel.data());
    if (m_editorDirty && model) {
        const QList<QVariantMap> &rows = model->rows();
        m_editor.clear();
        m_editor.reserve(rows.size());
        for (const QVariantMap &row : rows)
            m_editor.append(DeckLayer::parse(row));
        m_editorDirty = false;
    }
    return m_editor;
}

void DeckLayerLists::setEditorModel(QObject *rowModel)
{
    m_editorModel = qobject_cast<RowSource *>(rowModel) ? rowModel : nullptr;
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
