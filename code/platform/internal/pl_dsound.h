// Inside the platform layer only: the emulated sound device and its buffers, shared by
// the DirectSound layer and the tests' hooks.
#pragma once
#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/dsound/dsound.h"

class PlSoundBuffer;

// One open SDL playback device: what a DirectSound object and its buffers play through.
struct PlSoundDevice {
    std::mutex lock;  // the buffers' rings, cursors and play states; the buffer list
    SDL_AudioDeviceID id = 0;
    WAVEFORMATEX format{};  // what the device is fed
    u32 chunkBytes = 0;     // bytes one callback takes
    std::vector<PlSoundBuffer*> buffers;
    u32 refs = 0;  // the object and each buffer; guarded by pl_SoundDevicesLock
    // The callback's own clock: frames handed out since `paceStart` (the callback's thread
    // only, reset when the device opens).
    std::chrono::steady_clock::time_point paceStart;
    u64 paceFrames = 0;
};

class PlSoundBuffer : public IDirectSoundBuffer {
public:
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetCurrentPosition(DWORD* play, DWORD* write) override;
    HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                 DWORD flags) override;
    HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) override;
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
    HRESULT Stop() override;
    HRESULT Restore() override;
    HRESULT SetFormat(const WAVEFORMATEX* format) override;
    HRESULT SetPan(LONG pan) override;
    HRESULT SetFrequency(DWORD frequency) override;
    HRESULT SetVolume(LONG volume) override;

    PlSoundDevice* device = nullptr;
    class PlDirectSound* owner = nullptr;
    std::atomic<u32> refs{1};
    bool primary = false;
    DWORD flags = 0;
    WAVEFORMATEX format{};
    u32 size = 0;             // bytes
    std::vector<u8> ring;     // what the device plays (under the device's lock)
    std::vector<u8> shadow;   // what Lock hands out; Unlock copies it into the ring
    u32 play = 0;             // play cursor, bytes
    bool playing = false;
    bool looping = false;
    bool lost = false;
};

// The live devices, for the tests' hooks.
std::mutex& pl_SoundDevicesLock();
std::vector<PlSoundDevice*>& pl_SoundDevices();
// Plays `bytes` of every playing buffer of the device into out in the device's format,
// moving their cursors and leaving silence behind them. The caller holds device->lock.
void pl_SoundDrainLocked(PlSoundDevice* device, u8* out, u32 bytes);

// Set by the tests: the devices play silence and move no cursor; the next n creations
// fail; the next n cursor reads fail.
extern std::atomic<bool> pl_SoundHeld;
extern std::atomic<u32> pl_SoundFailCreates;
extern std::atomic<u32> pl_SoundFailCursors;
