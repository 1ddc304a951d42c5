// The sound output over DirectSound.
#include "audio/dsound.h"

#include <cstring>

#include "audio/mixer.h"
#include "core/sys.h"

// Keeps one looping DirectSound buffer filled with mixed sound, all through the shared Dsound
// state. dsound_Start opens the device and falls back to a secondary buffer where the primary
// cannot be had; dsound_Tick then hands the buffer in use to dsound_Fill, which asks the mixer for
// the bytes that are missing. fillLock guards the pointers and offsets, while the atomic started
// lets a tick turn away without taking the lock.
DsoundState Dsound{DSOUND_MODE_SECONDARY, nullptr, nullptr, nullptr, {0}, 0, {0}, 0, 0, {}};

namespace {

constexpr u32 kPlayTries = 100;

WAVEFORMATEX outputFormat() {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100 >> 1;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    return f;
}

// A lost buffer is restored and tried again, up to kPlayTries Play calls counting the first;
// another error ends the loop at once and is returned.
HRESULT playLooping(IDirectSoundBuffer* b) {
    HRESULT hr = b->Play(0, 0, DSBPLAY_LOOPING);
    for (u32 i = 1; hr == DSERR_BUFFERLOST && i < kPlayTries; i++) {
        b->Restore();
        hr = b->Play(0, 0, DSBPLAY_LOOPING);
    }
    return hr;
}

}  // namespace

HRESULT dsound_Start() {
    std::lock_guard<std::recursive_mutex> fill(Dsound.fillLock);
    if (Dsound.started) return 0;
    dsound_Stop();
    Dsound.started = 0;
    Dsound.kind = 0;
    // Having no output also returns 0, so a caller that must know whether sound runs has to look
    // at started.
    if (Dsound.mode == DSOUND_MODE_NONE) return 0;
    HRESULT hr = DirectSoundCreate(nullptr, &Dsound.ds, nullptr);
    if (FAILED(hr)) {
        Dsound.ds = nullptr;
        Dsound.mode = DSOUND_MODE_NONE;
        return hr;
    }
    if (Dsound.mode == DSOUND_MODE_PRIMARY && FAILED(Dsound.ds->SetCooperativeLevel(SysSettings.mainWindow, DSSCL_WRITEPRIMARY)))
        Dsound.mode = DSOUND_MODE_SECONDARY;
    // Tested afresh and not as an else branch, since a refused primary level just above lands here
    // too.
    if (Dsound.mode == DSOUND_MODE_SECONDARY) {
        hr = Dsound.ds->SetCooperativeLevel(SysSettings.mainWindow, DSSCL_PRIORITY);
        if (FAILED(hr)) {
            Dsound.mode = DSOUND_MODE_NONE;
            dsound_Stop();
            return hr;
        }
    }
    WAVEFORMATEX format = outputFormat();
    // Size and format pointer stay zero for the primary, as DirectSound demands; the same
    // description is completed for the secondary further down.
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    if (FAILED(Dsound.ds->CreateSoundBuffer(&desc, &Dsound.primary, nullptr)))
        sys_FatalError("DirectSound unable to create Primary buffer");
    if (FAILED(Dsound.primary->SetFormat(&format))) Dsound.mode = DSOUND_MODE_SECONDARY;
    Dsound.bufferSize = DSOUND_BUFFER_BYTES;
    Dsound.writeOffset = 0;
    playLooping(Dsound.primary);
    if (Dsound.mode == DSOUND_MODE_PRIMARY) {
        Dsound.kind = 1;
        Dsound.running = 1;
        Dsound.started = 1;
        return 0;
    }
    desc.dwFlags = DSBCAPS_STATIC | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_LOCDEFER;
    desc.dwBufferBytes = DSOUND_BUFFER_BYTES;
    desc.lpwfxFormat = &format;
    if (FAILED(Dsound.ds->CreateSoundBuffer(&desc, &Dsound.secondary, nullptr)))
        sys_FatalError("DirectSound unable to Create Secondary buffer");
    void* p1;
    void* p2;
    DWORD n1, n2;
    if (SUCCEEDED(Dsound.secondary->Lock(0, DSOUND_BUFFER_BYTES, &p1, &n1, &p2, &n2, 0))) {
        // A new buffer's contents are undefined and it plays before the first fill, so it has to
        // start as silence.
        memset(p1, 0, n1);
        if (p2) memset(p2, 0, n2);
        Dsound.secondary->Unlock(p1, n1, p2, n2);
    }
    Dsound.secondary->SetPan(0);
    Dsound.secondary->SetFrequency(22050);
    Dsound.secondary->SetVolume(0);
    playLooping(Dsound.secondary);
    Dsound.writeOffset = 0;
    Dsound.kind = 2;
    Dsound.running = 1;
    Dsound.started = 1;
    return 0;
}

void dsound_Stop() {
    // Cleared before the wait for the lock, so that further ticks turn away meanwhile.
    Dsound.started = 0;
    // Waits for a fill that is still running on the timer thread.
    std::lock_guard<std::recursive_mutex> fill(Dsound.fillLock);
    if (Dsound.secondary) {
        Dsound.secondary->Stop();
        Dsound.secondary->Release();
        Dsound.secondary = nullptr;
    }
    if (Dsound.primary) {
        Dsound.primary->Stop();
        Dsound.primary->Release();
        Dsound.primary = nullptr;
    }
    if (Dsound.ds) {
        Dsound.ds->Release();
        Dsound.ds = nullptr;
    }
    Dsound.kind = 0;
    Dsound.running = 0;
}

void dsound_Restart() {
    // Held across both calls so that no tick gets in between; each takes the lock again, which the
    // recursive mutex allows.
    std::lock_guard<std::recursive_mutex> fill(Dsound.fillLock);
    if (!Dsound.started) return;
    dsound_Stop();
    dsound_Start();
}

void dsound_Tick() {
    if (!Dsound.started.load()) return;
    // A tick that comes while a fill still runs leaves it alone.
    if (!Dsound.fillLock.try_lock()) return;
    // Asked again under the lock, as a stop may have come between the first test and the lock.
    if (Dsound.started.load()) {
        if (Dsound.kind == 1 && Dsound.primary)
            dsound_Fill(Dsound.primary);
        else if (Dsound.kind == 2 && Dsound.secondary)
            dsound_Fill(Dsound.secondary);
    }
    Dsound.fillLock.unlock();
}

void dsound_Fill(IDirectSoundBuffer* buffer) {
    std::lock_guard<std::recursive_mutex> fill(Dsound.fillLock);
    DWORD play, write;
    if (FAILED(buffer->GetCurrentPosition(&play, &write))) {
        dsound_Restart();
        // The restart has released the buffer that was passed in, so the pointer is taken anew
        // from the state.
        buffer = Dsound.kind == 1 ? Dsound.primary : Dsound.secondary;
        if (!Dsound.started || !buffer || FAILED(buffer->GetCurrentPosition(&play, &write))) return;
    }
    const u32 size = Dsound.bufferSize;
    const u32 at = Dsound.writeOffset;
    // Bytes between the play cursor and the write offset, around the ring: play 30000 and at 2000
    // give 32768 - 30000 + 2000 = 4768. Equal positions count as empty, not as full.
    const u32 queued = at >= play ? at - play : size - play + at;
    const u32 target = DSOUND_TARGET < size ? DSOUND_TARGET : size;
    if (queued >= target) return;
    // Whole groups of four frames: with 14700 of 17640 bytes queued, 2940 are missing and 2928 are
    // asked for. Less than a 32nd of the target (551 bytes) waits for a later tick.
    const u32 amount = (target - queued) & ~15u;
    if (amount < target / 32) return;
    void* p1;
    void* p2;
    DWORD n1, n2;
    HRESULT hr = buffer->Lock(at, amount, &p1, &n1, &p2, &n2, 0);
    if (hr == DSERR_BUFFERLOST) {
        buffer->Restore();
        hr = buffer->Lock(at, amount, &p1, &n1, &p2, &n2, 0);
    }
    if (FAILED(hr)) return;
    // A part the mixer skips (the main thread is editing) stays unwritten, and the write
    // offset stays before it: the next tick mixes it.
    DWORD done1 = 0, done2 = 0;
    if (mixer_FillBuffer(p1, n1)) {
        done1 = n1;
        Dsound.writeOffset += n1;
        if (p2 && n2) {
            // A second part exists only when the region wraps, so the first one ended at the
            // buffer's end. At 32000 a request of 2928 splits into 768 and 2160, and the offset
            // ends at 2160, or at 0 if the mixer refuses the second part.
            Dsound.bufferSize = at + n1;
            Dsound.writeOffset = Dsound.bufferSize;
            if (mixer_FillBuffer(p2, n2)) {
                done2 = n2;
                Dsound.writeOffset = n2;
            }
        }
        if (Dsound.writeOffset == Dsound.bufferSize) Dsound.writeOffset = 0;
    }
    // Runs even when nothing was mixed, since a successful Lock needs its Unlock; the counts name
    // just the bytes written.
    buffer->Unlock(p1, done1, p2, done2);
}
