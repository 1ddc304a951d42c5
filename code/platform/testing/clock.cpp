/*
 * Pins and unpins the shared millisecond clock through one atomic, storing -1 for unpinned.
 */
#include "platform/testing/clock.h"

#include <atomic>

extern std::atomic<long long> pl_ClockPin;

void pl_TestPinClock(DWORD ms) { pl_ClockPin.store(static_cast<long long>(ms)); }

void pl_TestUnpinClock() { pl_ClockPin.store(-1); }
