// Tests only: the sound device under the test's hand. While held, the devices play
// silence and move no cursor, so a test sets the play cursor itself or drains the
// buffers as the device would and reads what it played.
#pragma once
#include "platform/dsound/dsound.h"

// Holds (true) or releases the devices' own draining.
void pl_TestSoundHold(bool hold);
// Plays `bytes` from the buffers of the first live device into out as its callback does
// (cursors move, silence stays behind); the bytes played, 0 without a device.
u32 pl_TestSoundDrain(void* out, u32 bytes);
// Moves a secondary buffer's play cursor (taken modulo its size).
void pl_TestSoundSetPlayCursor(IDirectSoundBuffer* buffer, DWORD position);
// Copies `bytes` of a secondary buffer's ring from `offset` (wrapping) into out.
void pl_TestSoundReadRing(IDirectSoundBuffer* buffer, DWORD offset, void* out, DWORD bytes);
// Whether the buffer is playing.
bool pl_TestSoundIsPlaying(IDirectSoundBuffer* buffer);
// Every buffer of every live device is lost, as when the device goes away.
void pl_TestSoundLoseBuffers();
// The next n DirectSoundCreate calls find no device; the next n cursor reads fail.
void pl_TestSoundFailCreates(u32 n);
void pl_TestSoundFailCursors(u32 n);
// The number of live devices (DirectSound objects and buffers not yet released).
u32 pl_TestSoundDeviceCount();
