// The millisecond clock under a test's hand: while pinned, timeGetTime and GetTickCount
// answer the pinned time, so whatever is timed by them (model animation among it)
// repeats exactly.
#pragma once
#include "platform/types.h"

void pl_TestPinClock(DWORD ms);
void pl_TestUnpinClock();
