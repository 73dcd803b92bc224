#include "engine/view/engineviewnode.h"

#include "engine/view/enginerenderer.h"

#include <QImage>
#include <QQuickWindow>
#include <QtQuick/qsgtexture_platform.h>

EngineViewNode::EngineViewNode(QQuickWindow *window)
    : m_window(window), m_renderer(std::make_unique<EngineRenderer>())
{
    setFlag(QSGNode::UsePreprocess, true);
    setOwnsTexture(true);
    setFiltering(QSGTexture::Linear);
}

EngineViewNode::~EngineViewNode() = default;

void EngineViewNode::frameWanted()
{
    m_wanted = true;
    const quint32 name = m_renderer->textureName();
    if (name == 0) {
        // Without a device the view shows its empty colour from a texture of Qt's own.
        if (!texture()) {
            QImage empty(1, 1, QImage::Format_RGBA8888);
            empty.fill(QColor(8, 10, 14));
            setTexture(m_window->createTextureFromImage(empty));
        }
        return;
    }
    if (m_generation == m_renderer->textureGeneration())
        return;
    m_generation = m_renderer->textureGeneration();
    // The texture stays the renderer's; Qt's wrapper only samples it.
    setTexture(
        QNativeInterface::QSGOpenGLTexture::fromNative(name, m_window, m_renderer->textureSize()));
    markDirty(QSGNode::DirtyMaterial);
}

void EngineViewNode::preprocess()
{
    if (!m_wanted)
        return;
    m_wanted = false;
    m_renderer->markSampledOnCurrentContext();
    m_renderer->render();
    m_renderer->waitForFrameOnCurrentContext();
}
