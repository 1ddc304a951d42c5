// The multimedia joystick calls (joyGetNumDevs, joyGetDevCaps, joyGetPosEx) on SDL
// joysticks. Joystick id n is SDL device n; axes read 0..65535 with the centre at 32768,
// X and Y as DirectInput's X and Y, Z its slider 0 (else its Z), R its Rz, U and V its
// Rx and Ry (see platform/dinput.h for how SDL axes are placed).
#pragma once
#include "platform/types.h"

#ifndef MMSYSERR_NOERROR
typedef UINT MMRESULT;
#define MMSYSERR_NOERROR 0
#define MMSYSERR_NODRIVER 6
#define MMSYSERR_INVALPARAM 11
#endif
#define JOYERR_NOERROR 0
#define JOYERR_PARMS 165
#define JOYERR_NOCANDO 166
#define JOYERR_UNPLUGGED 167

#define JOYSTICKID1 0
#define JOYSTICKID2 1
#define MM_MAX_JOYSTICKS 16
#define MAXPNAMELEN 32
#define MAX_JOYSTICKOEMVXDNAME 260

#define JOYCAPS_HASZ 0x0001
#define JOYCAPS_HASR 0x0002
#define JOYCAPS_HASU 0x0004
#define JOYCAPS_HASV 0x0008
#define JOYCAPS_HASPOV 0x0010
#define JOYCAPS_POV4DIR 0x0020
#define JOYCAPS_POVCTS 0x0040

#define JOY_RETURNX 0x00000001
#define JOY_RETURNY 0x00000002
#define JOY_RETURNZ 0x00000004
#define JOY_RETURNR 0x00000008
#define JOY_RETURNU 0x00000010
#define JOY_RETURNV 0x00000020
#define JOY_RETURNPOV 0x00000040
#define JOY_RETURNBUTTONS 0x00000080
#define JOY_RETURNRAWDATA 0x00000100
#define JOY_RETURNPOVCTS 0x00000200
#define JOY_RETURNCENTERED 0x00000400
#define JOY_RETURNALL 0x000000FF

#define JOY_POVCENTERED 0xFFFF
#define JOY_POVFORWARD 0
#define JOY_POVRIGHT 9000
#define JOY_POVBACKWARD 18000
#define JOY_POVLEFT 27000

struct JOYCAPSA {
    WORD wMid;
    WORD wPid;
    char szPname[MAXPNAMELEN];
    UINT wXmin, wXmax;
    UINT wYmin, wYmax;
    UINT wZmin, wZmax;
    UINT wNumButtons;
    UINT wPeriodMin, wPeriodMax;
    UINT wRmin, wRmax;
    UINT wUmin, wUmax;
    UINT wVmin, wVmax;
    UINT wCaps;
    UINT wMaxAxes;
    UINT wNumAxes;
    UINT wMaxButtons;
    char szRegKey[MAXPNAMELEN];
    char szOEMVxD[MAX_JOYSTICKOEMVXDNAME];
};

struct JOYINFOEX {
    DWORD dwSize;  // sizeof(JOYINFOEX)
    DWORD dwFlags;  // JOY_RETURN... : only the asked fields are written
    DWORD dwXpos, dwYpos, dwZpos, dwRpos, dwUpos, dwVpos;
    DWORD dwButtons;  // bit n: button n + 1 down
    DWORD dwButtonNumber;  // how many buttons are down
    DWORD dwPOV;  // hundredths of a degree, JOY_POVCENTERED when centred
    DWORD dwReserved1, dwReserved2;
};

// The number of joystick ids the driver offers (whether or not a device is there).
UINT joyGetNumDevs();
MMRESULT joyGetDevCapsA(uintptr_t id, JOYCAPSA* caps, UINT size);
MMRESULT joyGetPosEx(UINT id, JOYINFOEX* info);
