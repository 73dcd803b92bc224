#pragma once

#include <QSGSimpleTextureNode>

#include <memory>

class EngineRenderer;
class QQuickWindow;

// The scene-graph node of an engine view. It owns the view's renderer, so the renderer is made
// and destroyed on Qt's render thread; it draws the renderer's colour target and renders a frame
// in preprocess, after the synchronize step and while the GUI thread runs on.
class EngineViewNode : public QSGSimpleTextureNode
{
public:
    explicit EngineViewNode(QQuickWindow *window);
    ~EngineViewNode() override;

    EngineRenderer *renderer() const { return m_renderer.get(); }
    // After a synchronize: show the renderer's current target and render at the next
    // preprocess.
    void frameWanted();

    void preprocess() override;

private:
    QQuickWindow *m_window;
    std::unique_ptr<EngineRenderer> m_renderer;
    quint64 m_generation = 0;
    bool m_wanted = false;
};
