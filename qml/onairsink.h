#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

// Where the on-air logic's calls into the compositor go: the running engine in the program, a
// recorder with a scripted deck clock in tests.
class OnAirSink
{
public:
    virtual ~OnAirSink() = default;

    virtual void setDeckLayers(int which, const QVariantList &layers) = 0;
    virtual void setDeckStartAt(const QString &key, double atMs) = 0;
    // The engine's published deck position (-1 before its first tick) and applied epoch (-1
    // before it applied one).
    virtual double deckPos(const QString &key) const = 0;
    virtual int deckEpoch(const QString &key) const = 0;
    virtual void setPrewarm(int slot, const QString &deckKey, const QList<double> &packed,
                            const QStringList &srcs) = 0;
    virtual void editorTouched() = 0;
    // Milliseconds of the steady clock that start times are given in.
    virtual double steadyNowMs() const = 0;
};
