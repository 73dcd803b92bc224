#include "engine/decklayerlists.h"

#include "engine/deckcomposer.h"
#include "engine/compositorengine.h"
#include "engine/rowsource.h"

#include <QPointer>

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

void DeckLayerLists::setEditorModel(QObject *rowModel)
{
    EditorRows rows;
    if (qobject_cast<RowSource *>(rowModel)) {
        rows = [model = QPointer<QObject>(rowModel)]() -> std::optional<QList<DeckLayer>> {
            const RowSource *source = qobject_cast<RowSource *>(model.data());
            if (!source)
                return std::nullopt;
            const QList<QVariantMap> &maps = source->rows();
            QList<DeckLayer> layers;
            layers.reserve(maps.size());
            for (const QVariantMap &row : maps)
                layers.append(CompositorEngine::deckLayerFromMap(row));
            return layers;
        };
    }
    setEditorRows(std::move(rows));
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
