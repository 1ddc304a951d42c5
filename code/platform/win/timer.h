// Time in Windows shape: milliseconds of the monotonic clock, Sleep, and the periodic
// multimedia timer, whose callbacks run on a thread of their own.
#pragma once
#include "platform/types.h"

typedef uintptr_t DWORD_PTR;

// Milliseconds of CLOCK_MONOTONIC, wrapping at 2^32 as the Windows counts do.
DWORD timeGetTime();
DWORD GetTickCount();
// Sleep(0) gives up the rest of the time slice.
void Sleep(DWORD ms);

#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO 97
#define TIME_ONESHOT 0x0000
#define TIME_PERIODIC 0x0001

struct TIMECAPS {
    UINT wPeriodMin;
    UINT wPeriodMax;
};
typedef void (*LPTIMECALLBACK)(UINT timerId, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2);

// Periods from 1 ms to 1000000 ms.
UINT timeGetDevCaps(TIMECAPS* caps, UINT size);
// The Linux timers are precise already: these only check the period.
UINT timeBeginPeriod(UINT period);
UINT timeEndPeriod(UINT period);
// Starts a timer thread that calls the callback every delay ms (once with TIME_ONESHOT),
// against absolute deadlines, so a periodic timer does not drift: a late callback is
// followed by the ones it missed, unless it is more than a second late, when the
// timer starts counting afresh. The resolution is not used. Returns the timer id, 0 on
// failure.
UINT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags);
// Stops the timer; no callback runs after it returns (when it is called from the
// callback itself, none runs after that callback).
UINT timeKillEvent(UINT timerId);
