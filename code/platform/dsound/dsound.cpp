// DirectSound over an SDL playback device: every buffer is a ring in memory that the
// device's callback drains at the play cursor.
#include "platform/dsound/dsound.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/internal/pl_dsound.h"

// Emulates DirectSound's playback objects on one SDL audio device, which the buffers and the
// object that made them share by reference count. The game writes through Lock and Unlock into a
// shadow copy, Unlock copies that into the buffer's ring, and SDL's callback mixes the rings of
// playing buffers, moving their play cursors. The device's lock guards the rings, cursors and
// format between the game's threads and the callback. There is no resampling: a buffer is heard
// only while its format matches the device's, which SetFormat on the primary buffer changes by
// reopening the device.
std::atomic<bool> pl_SoundHeld{false};
// Counts of failures still to be forced: each DirectSoundCreate or GetCurrentPosition that gets as
// far as takeFault uses one up and returns an error.
std::atomic<u32> pl_SoundFailCreates{0};
std::atomic<u32> pl_SoundFailCursors{0};

namespace {

constexpr u32 kDefaultRate = 22050;
constexpr u16 kCallbackFrames = 512;

// Guards g_devices and also the refs count of each device. The buffers and format of a device are
// under its own lock.
std::mutex g_devicesLock;
std::vector<PlSoundDevice*> g_devices;
// SDL's audio is initialised once per process, so a failed first try leaves g_audioReady false and
// later opens fail too.
std::once_flag g_audioInit;
bool g_audioReady;

bool takeFault(std::atomic<u32>& counter) {
    u32 n = counter.load();
    // A failed exchange reloads n, so the loop tries again with the fresh count. The test for zero
    // keeps the unsigned counter from wrapping.
    while (n > 0)
        if (counter.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

// Accepts only consistent PCM, so later code can divide by nBlockAlign. For example 16-bit stereo
// at 22050 Hz must give an alignment of 4 and 88200 bytes a second.
bool validFormat(const WAVEFORMATEX* f) {
    if (!f || f->wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f->nChannels < 1 || f->nChannels > 2) return false;
    if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return false;
    if (f->nSamplesPerSec < 100 || f->nSamplesPerSec > 200000) return false;
    if (f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8) return false;
    return f->nAvgBytesPerSec == f->nSamplesPerSec * f->nBlockAlign;
}

// Alignment and byte rate are not compared, as validFormat makes them follow from these three.
bool sameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
    return a.nChannels == b.nChannels && a.wBitsPerSample == b.wBitsPerSample && a.nSamplesPerSec == b.nSamplesPerSec;
}

// 8-bit samples are unsigned with their middle at 0x80; 16-bit samples are signed around 0.
u8 silenceOf(const WAVEFORMATEX& f) { return f.wBitsPerSample == 8 ? 0x80 : 0; }

// A device that asks for data faster than it plays (SDL's disk driver without its delay)
// is held to the clock, so the play cursor moves as a sound card's does: at most a few
// callbacks ahead of real time.
void pace(PlSoundDevice* d, u32 bytes) {
    using namespace std::chrono;
    const u64 rate = d->format.nSamplesPerSec ? d->format.nSamplesPerSec : kDefaultRate;
    const u64 align = d->format.nBlockAlign ? d->format.nBlockAlign : 4;
    const auto now = steady_clock::now();
    const i64 played = static_cast<i64>(d->paceFrames * 1000000000ull / rate);
    const i64 elapsed = duration_cast<nanoseconds>(now - d->paceStart).count();
    // Four callbacks' worth of time. With 512 frames at 22050 Hz that is about 93 ms: if the
    // device asks without pause, five callbacks pass at once and the sixth sleeps about 23 ms.
    const i64 allowance = static_cast<i64>(4ull * (d->chunkBytes / align) * 1000000000ull / rate);
    if (played - elapsed < -1000000000ll) {
        // Far behind (a stalled device): count afresh.
        d->paceStart = now;
        // Without the fresh count, the device could run unchecked after a stall until it had
        // caught up with the lost time.
        d->paceFrames = 0;
    } else if (played - elapsed > allowance) {
        std::this_thread::sleep_for(nanoseconds(played - elapsed - allowance));
    }
    d->paceFrames += bytes / align;
}

void SDLCALL deviceCallback(void* user, Uint8* stream, int len) {
    PlSoundDevice* d = static_cast<PlSoundDevice*>(user);
    // Paced before the lock is taken, so a sleep here does not block the game's calls on the
    // buffers.
    pace(d, static_cast<u32>(len));
    std::lock_guard<std::mutex> g(d->lock);
    // While held, the device gets silence and no ring is drained, so the play cursors stand still.
    if (pl_SoundHeld.load()) {
        memset(stream, silenceOf(d->format), static_cast<size_t>(len));
        return;
    }
    pl_SoundDrainLocked(d, stream, static_cast<u32>(len));
}

// Opens the SDL device in the format; false when there is none.
bool openDevice(PlSoundDevice* d, const WAVEFORMATEX& format) {
    std::call_once(g_audioInit, [] { g_audioReady = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; });
    if (!g_audioReady) return false;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(format.nSamplesPerSec);
    want.format = format.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(format.nChannels);
    want.samples = kCallbackFrames;
    want.callback = deviceCallback;
    want.userdata = d;
    SDL_AudioSpec have{};
    // SDL converts to what the hardware takes: the callback always sees this format.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    // The record is untouched on failure, so d->format still holds the previous format for another
    // try.
    if (id == 0) return false;
    {
        std::lock_guard<std::mutex> g(d->lock);
        d->id = id;
        d->format = format;
        // Bytes the device takes per callback, from the size SDL reports: 512 frames of 4 bytes
        // make 2048. It sets both the pacing allowance and the distance of the write cursor.
        d->chunkBytes = static_cast<u32>(have.samples) * format.nBlockAlign;
        d->paceStart = std::chrono::steady_clock::now();
        d->paceFrames = 0;
    }
    // SDL opens a device paused, so the fields above are set before the first callback reads them.
    SDL_PauseAudioDevice(id, 0);
    return true;
}

// The id is cleared under the lock before closing, so a second call finds 0 and does nothing.
void closeDevice(PlSoundDevice* d) {
    SDL_AudioDeviceID id;
    {
        std::lock_guard<std::mutex> g(d->lock);
        id = d->id;
        d->id = 0;
    }
    // Waits for a running callback; the lock is not held, as the callback takes it.
    if (id) SDL_CloseAudioDevice(id);
}

// A device that went away (unplugged, its server gone) loses every buffer on it.
bool deviceAlive(PlSoundDevice* d) {
    SDL_AudioDeviceID id;
    {
        std::lock_guard<std::mutex> g(d->lock);
        id = d->id;
    }
    // An id of 0, left by a failed reopening, counts as gone too.
    if (id && SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED) return true;
    std::lock_guard<std::mutex> g(d->lock);
    // The mark stays after the device is reopened: each buffer has to be restored by its own call.
    for (PlSoundBuffer* b : d->buffers) b->lost = true;
    return false;
}

void retainDevice(PlSoundDevice* d) {
    std::lock_guard<std::mutex> g(g_devicesLock);
    ++d->refs;
}

void releaseDevice(PlSoundDevice* d) {
    {
        std::lock_guard<std::mutex> g(g_devicesLock);
        if (--d->refs > 0) return;
        // The last reference takes the device off the list under the same lock, so a walk of the
        // list that holds it does not meet a device being deleted.
        g_devices.erase(std::remove(g_devices.begin(), g_devices.end(), d), g_devices.end());
    }
    // Closing comes before the delete, because a running callback still uses d.
    closeDevice(d);
    delete d;
}

// Adds n bytes of src into dst in the format, saturating.
void mixInto(u8* dst, const u8* src, u32 n, const WAVEFORMATEX& f) {
    if (f.wBitsPerSample == 16) {
        for (u32 i = 0; i + 1 < n; i += 2) {
            // Samples are put together from little-endian bytes and added in 32 bits, so the sum
            // cannot overflow before the clamp: 30000 + 10000 becomes 32767.
            i32 a = static_cast<i16>(dst[i] | dst[i + 1] << 8);
            i32 b = static_cast<i16>(src[i] | src[i + 1] << 8);
            i32 s = std::clamp(a + b, -32768, 32767);
            dst[i] = static_cast<u8>(s);
            dst[i + 1] = static_cast<u8>(s >> 8);
        }
    } else {
        // Both samples carry the offset of 128, so one is taken off: 200 + 200 - 128 is 272,
        // clamped to 255.
        for (u32 i = 0; i < n; i++) dst[i] = static_cast<u8>(std::clamp(dst[i] + src[i] - 128, 0, 255));
    }
}

}  // namespace

// The object behind IDirectSound. It holds one reference to the device and each buffer holds its
// own, so buffers can outlive it.
class PlDirectSound : public IDirectSound {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG r = --m_refs;
        if (r == 0) {
            // The primary buffer may live on; with owner null its SetFormat is refused instead of
            // reading a deleted object.
            if (m_primary) m_primary->owner = nullptr;
            releaseDevice(m_device);
            delete this;
        }
        return r;
    }
    // m_level stays 0 until a level is accepted, and CreateSoundBuffer refuses to work before
    // that.
    HRESULT SetCooperativeLevel(HWND, DWORD level) override {
        if (level == DSSCL_WRITEPRIMARY) return DSERR_UNSUPPORTED;
        if (level < DSSCL_NORMAL || level > DSSCL_EXCLUSIVE) return DSERR_INVALIDPARAM;
        m_level = level;
        return DS_OK;
    }
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, void* outer) override;

    PlSoundDevice* m_device = nullptr;
    PlSoundBuffer* m_primary = nullptr;  // the one primary buffer while it lives
    std::atomic<u32> m_refs{1};
    DWORD m_level = 0;
};

std::mutex& pl_SoundDevicesLock() { return g_devicesLock; }
std::vector<PlSoundDevice*>& pl_SoundDevices() { return g_devices; }

// The caller must hold d->lock. Fills out completely, with silence wherever no buffer has data.
void pl_SoundDrainLocked(PlSoundDevice* d, u8* out, u32 bytes) {
    const u8 silence = silenceOf(d->format);
    memset(out, silence, bytes);
    bool first = true;
    for (PlSoundBuffer* b : d->buffers) {
        // A looping buffer of size 0 would never advance done, so it is skipped with the others
        // that cannot sound.
        if (!b->playing || b->lost || !sameFormat(b->format, d->format) || b->size == 0) continue;
        u32 done = 0;
        while (done < bytes && b->playing) {
            // Stops at the ring's end, so a wrap takes two rounds: with size 1000, play at 900 and
            // 256 bytes wanted, it takes 100 and then 156 from the start.
            u32 n = std::min(bytes - done, b->size - b->play);
            u8* src = b->ring.data() + b->play;
            // The first buffer can be copied, as out holds only silence so far. If it ends early
            // the rest is still silence, over which later buffers mix correctly.
            if (first)
                memcpy(out + done, src, n);
            else
                mixInto(out + done, src, n, d->format);
            // Played bytes become silence: a ring that is not refilled goes quiet.
            memset(src, silence, n);
            done += n;
            b->play += n;
            if (b->play >= b->size) {
                b->play = 0;
                // Ends the inner loop for a buffer played once; its cursor is already back at 0.
                if (!b->looping) b->playing = false;
            }
        }
        first = false;
    }
}

// Only the default device is offered: a GUID gets DSERR_NODRIVER. The device starts as 16-bit
// stereo at 22050 Hz, which secondary buffers must match until SetFormat changes it.
HRESULT DirectSoundCreate(const GUID* device, IDirectSound** ds, void* outer) {
    if (!ds) return DSERR_INVALIDPARAM;
    *ds = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    if (device) return DSERR_NODRIVER;
    if (takeFault(pl_SoundFailCreates)) return DSERR_NODRIVER;
    PlSoundDevice* d = new PlSoundDevice;
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = kDefaultRate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = kDefaultRate * 4;
    if (!openDevice(d, f)) {
        delete d;
        return DSERR_NODRIVER;
    }
    // This reference belongs to the PlDirectSound made below, whose Release gives it back.
    d->refs = 1;
    {
        std::lock_guard<std::mutex> g(g_devicesLock);
        g_devices.push_back(d);
    }
    PlDirectSound* obj = new PlDirectSound;
    obj->m_device = d;
    *ds = obj;
    return DS_OK;
}

// Makes either the single primary buffer, which stands for the device's format, or a secondary
// buffer with its own ring. Each new buffer takes a reference to the device.
HRESULT PlDirectSound::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, void* outer) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    if (!desc || desc->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
    if (m_level == 0) return DSERR_PRIOLEVELNEEDED;
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
        if (desc->dwBufferBytes != 0 || desc->lpwfxFormat) return DSERR_INVALIDPARAM;
        // A second request shares the existing primary buffer and adds a reference to it.
        if (m_primary) {
            m_primary->AddRef();
            *out = m_primary;
            return DS_OK;
        }
        PlSoundBuffer* b = new PlSoundBuffer;
        b->device = m_device;
        b->owner = this;
        // It is not put in the device's buffers, so it is not mixed or marked lost, and it has no
        // ring.
        b->primary = true;
        b->flags = desc->dwFlags;
        {
            std::lock_guard<std::mutex> g(m_device->lock);
            b->format = m_device->format;
        }
        retainDevice(m_device);
        m_primary = b;
        *out = b;
        return DS_OK;
    }
    // A null format is refused here too, before it is dereferenced below.
    if (!validFormat(desc->lpwfxFormat)) return DSERR_INVALIDPARAM;
    const WAVEFORMATEX& f = *desc->lpwfxFormat;
    if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX) return DSERR_INVALIDPARAM;
    {
        std::lock_guard<std::mutex> g(m_device->lock);
        // The mixer does not convert, so a buffer in another format would stay silent.
        if (!sameFormat(f, m_device->format)) return DSERR_BADFORMAT;
    }
    PlSoundBuffer* b = new PlSoundBuffer;
    b->device = m_device;
    b->flags = desc->dwFlags;
    b->format = f;
    b->format.cbSize = 0;
    // Whole frames only.
    b->size = desc->dwBufferBytes - desc->dwBufferBytes % f.nBlockAlign;
    b->ring.assign(b->size, silenceOf(f));
    // The copy that Lock hands out, so the game can write at leisure while the callback drains the
    // ring.
    b->shadow.assign(b->size, silenceOf(f));
    retainDevice(m_device);
    {
        std::lock_guard<std::mutex> g(m_device->lock);
        // Under the device's lock, as the callback may be walking the list.
        m_device->buffers.push_back(b);
    }
    *out = b;
    return DS_OK;
}

ULONG PlSoundBuffer::AddRef() { return ++refs; }

ULONG PlSoundBuffer::Release() {
    ULONG r = --refs;
    if (r == 0) {
        PlSoundDevice* d = device;
        {
            std::lock_guard<std::mutex> g(d->lock);
            // Off the list under the lock before the delete, so the callback cannot reach a freed
            // buffer. A primary buffer is not on it, and nothing is removed.
            d->buffers.erase(std::remove(d->buffers.begin(), d->buffers.end(), this), d->buffers.end());
        }
        if (primary && owner) owner->m_primary = nullptr;
        delete this;
        // Comes last and uses the local d: it may close and delete the device, and the member went
        // with the buffer.
        releaseDevice(d);
    }
    return r;
}

HRESULT PlSoundBuffer::GetCurrentPosition(DWORD* playOut, DWORD* writeOut) {
    if (takeFault(pl_SoundFailCursors)) return DSERR_GENERIC;
    std::lock_guard<std::mutex> g(device->lock);
    if (primary) {
        if (playOut) *playOut = 0;
        if (writeOut) *writeOut = 0;
        return DS_OK;
    }
    if (playOut) *playOut = play;
    // While playing, writing may start one callback ahead of the play cursor, wrapped: play 7000,
    // chunk 2048 and size 8000 give 1048. When stopped the two are equal.
    if (writeOut) *writeOut = playing ? (play + std::min(device->chunkBytes, size)) % size : play;
    return DS_OK;
}

HRESULT PlSoundBuffer::Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                            DWORD lockFlags) {
    if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
    *part1 = nullptr;
    *bytes1 = 0;
    if (part2) *part2 = nullptr;
    if (bytes2) *bytes2 = 0;
    // Without the write-primary level the primary buffer is not the game's to write.
    if (primary) return DSERR_PRIOLEVELNEEDED;
    // Called before the lock is taken, because deviceAlive locks the same non-recursive mutex.
    if (!deviceAlive(device)) return DSERR_BUFFERLOST;
    std::lock_guard<std::mutex> g(device->lock);
    if (lost) return DSERR_BUFFERLOST;
    if (lockFlags & DSBLOCK_FROMWRITECURSOR) offset = playing ? (play + std::min(device->chunkBytes, size)) % size : play;
    if (lockFlags & DSBLOCK_ENTIREBUFFER) bytes = size;
    // More bytes than the ring holds would make the two parts overlap.
    if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
    // A range past the end is split: size 1000, offset 900 and 300 bytes give 100 at the end and
    // 200 from the start.
    u32 first = std::min<u32>(bytes, size - offset);
    u32 second = bytes - first;
    if (second && (!part2 || !bytes2)) return DSERR_INVALIDPARAM;
    // The locked parts show what the ring holds now.
    memcpy(shadow.data() + offset, ring.data() + offset, first);
    if (second) memcpy(shadow.data(), ring.data(), second);
    *part1 = shadow.data() + offset;
    *bytes1 = first;
    if (second) {
        *part2 = shadow.data();
        *bytes2 = second;
    }
    return DS_OK;
}

// Copies the parts from the shadow to the same offsets in the ring; only now can the callback play
// them.
HRESULT PlSoundBuffer::Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) {
    if (primary) return DSERR_PRIOLEVELNEEDED;
    std::lock_guard<std::mutex> g(device->lock);
    auto commit = [&](void* p, DWORD n) {
        // A null or empty part is accepted, as the game passes one when the range did not wrap.
        if (!p || n == 0) return true;
        const u8* q = static_cast<const u8*>(p);
        if (q < shadow.data() || q > shadow.data() + size) return false;
        u32 at = static_cast<u32>(q - shadow.data());
        // Compared with the room left, as at + n could overflow.
        if (n > size - at) return false;
        memcpy(ring.data() + at, q, n);
        return true;
    };
    if (!commit(part1, bytes1) || !commit(part2, bytes2)) return DSERR_INVALIDPARAM;
    return DS_OK;
}

// The cursor is not moved, so play goes on from where Stop left it.
HRESULT PlSoundBuffer::Play(DWORD, DWORD, DWORD playFlags) {
    if (primary && !(playFlags & DSBPLAY_LOOPING)) return DSERR_INVALIDPARAM;
    if (!deviceAlive(device)) return DSERR_BUFFERLOST;
    std::lock_guard<std::mutex> g(device->lock);
    if (lost) return DSERR_BUFFERLOST;
    playing = true;
    looping = (playFlags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
}

HRESULT PlSoundBuffer::Stop() {
    std::lock_guard<std::mutex> g(device->lock);
    playing = false;
    return DS_OK;
}

HRESULT PlSoundBuffer::Restore() {
    // A live device is kept, and only this buffer's loss is cleared below.
    if (!deviceAlive(device)) {
        closeDevice(device);
        WAVEFORMATEX f;
        {
            std::lock_guard<std::mutex> g(device->lock);
            f = device->format;
        }
        // On failure the buffer stays lost and the game can call Restore again.
        if (!openDevice(device, f)) return DSERR_BUFFERLOST;
    }
    std::lock_guard<std::mutex> g(device->lock);
    if (lost) {
        // The contents are gone with the loss; the game fills the buffer again.
        lost = false;
        std::fill(ring.begin(), ring.end(), silenceOf(format));
    }
    return DS_OK;
}

HRESULT PlSoundBuffer::SetFormat(const WAVEFORMATEX* f) {
    if (!primary) return DSERR_INVALIDCALL;
    if (!validFormat(f)) return DSERR_INVALIDPARAM;
    // Also the answer once the PlDirectSound is gone, when owner is null.
    if (!owner || owner->m_level < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
    WAVEFORMATEX current;
    {
        std::lock_guard<std::mutex> g(device->lock);
        current = device->format;
    }
    // Reopening would interrupt the sound for nothing.
    if (sameFormat(*f, current)) return DS_OK;
    closeDevice(device);
    WAVEFORMATEX want = *f;
    want.cbSize = 0;
    if (!openDevice(device, want)) {
        // Back to the old format, so the buffers made for it still play.
        if (!openDevice(device, current)) return DSERR_BUFFERLOST;
        return DSERR_BADFORMAT;
    }
    format = want;
    return DS_OK;
}

// The mixer applies no pan, frequency change or volume, so this and the two setters below accept
// just the value that changes nothing, and only on a buffer created with the matching control
// flag.
HRESULT PlSoundBuffer::SetPan(LONG pan) {
    if (!(flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    return pan == DSBPAN_CENTER ? DS_OK : DSERR_UNSUPPORTED;
}

HRESULT PlSoundBuffer::SetFrequency(DWORD frequency) {
    if (!(flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    return frequency == 0 || frequency == format.nSamplesPerSec ? DS_OK : DSERR_UNSUPPORTED;
}

HRESULT PlSoundBuffer::SetVolume(LONG volume) {
    if (!(flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    return volume == DSBVOLUME_MAX ? DS_OK : DSERR_UNSUPPORTED;
}
