#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <memory>

class DeckLinkDevice;

// DeckLink card status, signal probes and card profiles, on process-wide state: 16 probe records
// and one profile job. Slow work (opening an input to look for a signal, switching a profile)
// runs on detached threads; the calls here return at once.

// {"decklink://N": {"signal", "mode", "inactive", "open", ["probing"], ["probed"]}} per input.
QVariantMap deckStatusAll();
// Starts a one-shot signal probe of an input nothing holds open (0..15).
void deckDetect(int index);
// The probe's own work, on its thread.
void probeDeckLinkInput(int index);

QVariantList listDeckLinkProfiles();
// The device numbers of device n's card half, ascending.
QList<int> deckLinkCardMembers(int n);
// "" on success, else the operator's error text.
QString switchDeckLinkProfile(int n, const QString &code);
// Starts the profile job unless one runs.
void startDeckProfileJob(int deviceIndex, const QString &code);
// {"busy", "ok", "msg", "device"}; {"busy": false} before the first job.
QVariantMap deckProfileJob();
bool isDeckLinkDeviceInactive(int n);

std::shared_ptr<DeckLinkDevice> deckLinkByIndex(int n);
int64_t deckIntAttribute(DeckLinkDevice *device, uint32_t code, int64_t fallback);
