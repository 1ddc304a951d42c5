// The tests' hand on the sound device.
#include "platform/testing/dsound.h"

#include <cstring>

#include "platform/internal/pl_dsound.h"

void pl_TestSoundHold(bool hold) { pl_SoundHeld.store(hold); }

// Locks the device list first and the device second, the same order as pl_TestSoundLoseBuffers;
// taking them the other way round could deadlock. The list lock also covers the use of the front
// device.
u32 pl_TestSoundDrain(void* out, u32 bytes) {
    std::lock_guard<std::mutex> g(pl_SoundDevicesLock());
    if (pl_SoundDevices().empty()) return 0;
    PlSoundDevice* d = pl_SoundDevices().front();
    std::lock_guard<std::mutex> dg(d->lock);
    pl_SoundDrainLocked(d, static_cast<u8*>(out), bytes);
    return bytes;
}

void pl_TestSoundSetPlayCursor(IDirectSoundBuffer* buffer, DWORD position) {
    PlSoundBuffer* b = static_cast<PlSoundBuffer*>(buffer);
    std::lock_guard<std::mutex> g(b->device->lock);
    // A buffer of size 0 is left alone, as the modulo would divide by zero. For a 400-byte buffer,
    // position 1000 puts the cursor at 200.
    if (b->size) b->play = position % b->size;
}

void pl_TestSoundReadRing(IDirectSoundBuffer* buffer, DWORD offset, void* out, DWORD bytes) {
    PlSoundBuffer* b = static_cast<PlSoundBuffer*>(buffer);
    std::lock_guard<std::mutex> g(b->device->lock);
    u8* o = static_cast<u8*>(out);
    // Wraps byte by byte: with a size of 8, offset 6 and 4 bytes, it reads 6, 7, 0, 1. An empty
    // buffer yields zeros.
    for (DWORD i = 0; i < bytes; i++) o[i] = b->size ? b->ring[(offset + i) % b->size] : 0;
}

bool pl_TestSoundIsPlaying(IDirectSoundBuffer* buffer) {
    PlSoundBuffer* b = static_cast<PlSoundBuffer*>(buffer);
    std::lock_guard<std::mutex> g(b->device->lock);
    return b->playing;
}

void pl_TestSoundLoseBuffers() {
    std::lock_guard<std::mutex> g(pl_SoundDevicesLock());
    for (PlSoundDevice* d : pl_SoundDevices()) {
        std::lock_guard<std::mutex> dg(d->lock);
        // Only the flag is set; ring contents, cursor and playing state stay as they were.
        for (PlSoundBuffer* b : d->buffers) b->lost = true;
    }
}

void pl_TestSoundFailCreates(u32 n) { pl_SoundFailCreates.store(n); }

void pl_TestSoundFailCursors(u32 n) { pl_SoundFailCursors.store(n); }

u32 pl_TestSoundDeviceCount() {
    std::lock_guard<std::mutex> g(pl_SoundDevicesLock());
    return static_cast<u32>(pl_SoundDevices().size());
}
