#pragma once

#include <QVariantMap>
#include <QtGlobal>

// The process-wide report of ISF effects refused for their pass-buffer memory: shared by every
// ISF runtime, read by the interface. Its generation rises whenever the report changes.

// The video memory one ISF effect instance may hold in pass buffers.
inline constexpr quint64 kIsfBufferCapBytes = 192ull << 20;

int isfBudgetGeneration();
// One entry per refused shader, keyed by its id in decimal: {"needMb", "capMb"}.
QVariantMap isfBudgetReport();
// Removes the shader's refusal once it is at least 500 ms old.
void clearIsfBudgetRefusal(int shaderId);
// Stores or renews a refusal; the same numbers again only renew its stamp. A need of 0 clears.
void recordIsfBudgetRefusal(int shaderId, quint64 needBytes, quint64 capBytes);
// Removes every refusal, or those older than 2000 ms.
enum class IsfBudgetPrune { Stale, All };
void pruneIsfBudgetRefusals(IsfBudgetPrune which);
// Tests: the clock of the refusals' stamps (milliseconds); null puts the wall clock back.
void setIsfBudgetClockForTest(qint64 (*nowMs)());
