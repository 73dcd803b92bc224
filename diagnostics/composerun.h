#pragma once

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class CompositorEngine;

// The composition self-test's fixtures: layer maps in the composer's form, reads of the deck
// layer block (34 numbers per layer) and of effect ops, where anything missing reads as 0.
namespace composetest
{

inline constexpr int kStride = 34;

// A layer of the named source at its neutral values (centred, full size, opaque, looping).
QVariantMap makeComposeLayer(const QString &name);
// Field `field` of packed layer `layer`; 0 past the end.
double packedField(const QVariantList &p, int layer, int field);
bool valueNear(double a, double b);
double opCol(const QVariantMap &op, int i);
double opNum(const QVariantMap &op, const char *key);
int opInt(const QVariantMap &op, const char *key);
// The effect ops of the first composed layer; empty when it has no effect entry. A block too
// short to hold the index reads entry 0, which an empty result does not have either.
QVariantList firstLayerOps(const QVariantMap &result);
QVariantMap opAt(const QVariantList &ops, int i);
// The ops of the effect entry of a packed layer; empty when it has none.
QVariantList layerOps(const QVariantMap &result, int layer);
QString firstSource(const QVariantMap &result);
QVariantMap entryAt(const QVariantList &list, int i);

// The two clip layers of the packing check, which later checks restore as their base scene.
QVariantMap layerA();
QVariantMap layerB();

// A group's claims: "[selftest] <group> OK  : ..." or "... FAIL: ..."; a failure clears the flag.
void reportGroupClaim(const char *group, int &flag, bool ok, const QString &claim);

} // namespace composetest

// Puts layers on a deck of an engine that never starts and composes them.
class ComposeRun
{
public:
    explicit ComposeRun(CompositorEngine &engine) : m_engine(engine) {}

    QVariantMap compose(int deck, const QList<QVariantMap> &layers, double ph, double master);
    // One layer with the effect chain on deck 0, composed with master 1.
    QVariantMap singleFxLayer(const QString &name, const QString &fx, double ph);
    // The first op of that layer's chain (layer "mt.mov", playhead 1 s); empty when none.
    QVariantMap composeFxOp(const QString &fx);
    QVariantMap composeStrobeOp(const QString &params, double ph);
    QVariantMap composeRandZoomOp(const QString &params, double ph);
    // Deck 0 back to the two packing layers, composed at 1 s with master 0.5.
    void restoreBaseScene();

    CompositorEngine &engine() { return m_engine; }

private:
    CompositorEngine &m_engine;
};
