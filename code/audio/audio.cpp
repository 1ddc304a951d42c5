// AudioMgr: the call layer over the mixer, the sound-file converter and the loaders.
#include "audio/audio.h"

#include <cstring>

#include "audio/dsound.h"
#include "audio/reverb.h"
#include "audio/sndtrig.h"
#include "core/file.h"
#include "core/key.h"
#include "core/mem.h"
#include "core/sys.h"
#include "platform/win/msgbox.h"

// Turns sound files into the block format the mixer plays, and passes play, stop and volume calls
// on to that mixer. The loaders read a whole file into an arena block; the converter picks a path
// by its first four bytes, reworks the data in place where the result fits and otherwise moves it
// to a new block and frees the old one. A rejected file leaves its reason in a shared variable,
// which the callers show in the fatal box. Activation has no effect until audio_Init has run.
u32 Audio_Initialised;

namespace {

const char kUnknownFile[] = "AUDIOMGR: Unknown Sound File .PWF";
constexpr u32 kChunkMax = 0x800;
constexpr u32 kWalkSteps = 12;
constexpr u32 kImaBlock = 512;
constexpr u32 kImaBlockSamples = 1017;

const i16 kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
const i8 kImaIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

u32 rd32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
u32 rd16(const u8* p) { return p[0] | p[1] << 8; }
void wr32(u8* p, u32 v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<u8>(v >> (8 * i));
}

// Set by the last reject and cleared at the start of each conversion; as it is shared, two
// conversions must not overlap.
const char* g_reason;

u8* reject(const char* why = kUnknownFile) {
    g_reason = why;
    return nullptr;
}

// (rate x 2^29 + 22050) / 44100; false when the rate is 0 or the step does not fit.
bool rateStepOf(u32 rate, u32* step) {
    // The 64-bit product cannot wrap, and adding 22050 rounds to nearest. 22050 Hz gives 2^28;
    // 352800 Hz would give exactly 2^32 and is refused, while 352799 Hz still fits.
    const u64 s = (static_cast<u64>(rate) * (1ull << 29) + 22050) / 44100;
    if (rate == 0 || s > 0xFFFFFFFFull) return false;
    *step = static_cast<u32>(s);
    return true;
}

void writeHeader(u8* block, u32 count, u32 rateStep, u32 wide) {
    memcpy(block, "AUD1", 4);
    wr32(block + 4, count);
    wr32(block + 8, rateStep);
    block[12] = 0;
    block[13] = 0;
    block[15] = static_cast<u8>(wide);
}

// The four first samples again after the last.
void writeGuard(u8* block) {
    const u32 count = rd32(block + 4);
    const u32 width = block[15] == 1 ? 2 : 1;
    u8* data = block + AUD1_HEADER;
    // The modulo wraps sounds shorter than four samples: with 3 one-byte samples a, b, c the guard
    // becomes a, b, c, a. The block needs 4 * width bytes of room past the samples.
    for (u32 i = 0; i < 4 * width; i++) data[count * width + i] = data[i % (count * width)];
}

// A sound that came without room for its guard moves to a block that has it.
u8* withGuard(u8* image, u32 used) {
    const u32 width = image[15] == 1 ? 2 : 1;
    u8* block = static_cast<u8*>(mem_GetMemEx(used + 4 * width, 16, 0, "AudioWav"));
    if (!block) {
        // The image is freed on failure too, so a null result with a null reason leaves the caller
        // no block to release.
        mem_FreeMem(image);
        return reject(nullptr);
    }
    memcpy(block, image, used);
    mem_FreeMem(image);
    writeGuard(block);
    return block;
}

// Sums an eighth of the step with the parts the three low bits select, then adds or subtracts by
// bit 3. At index 0 the step is 7, so nibble 7 gives 0 + 7 + 3 + 1 = 11 and moves the index to 8.
// The index coming in must be 0 to 88.
i16 imaNibble(u32 nibble, i32* predictor, i32* index) {
    const i32 step = kImaSteps[*index];
    i32 diff = step >> 3;
    if (nibble & 4) diff += step;
    if (nibble & 2) diff += step >> 1;
    if (nibble & 1) diff += step >> 2;
    i32 p = *predictor + ((nibble & 8) ? -diff : diff);
    p = p < -32768 ? -32768 : p > 32767 ? 32767 : p;
    *predictor = p;
    i32 i = *index + kImaIndex[nibble & 15];
    *index = i < 0 ? 0 : i > 88 ? 88 : i;
    return static_cast<i16>(p);
}

void put16(u8* p, i32 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

// Walks the chunks to find "fmt ", "fact" and "data", then converts by bit depth. Of two-channel
// sound the first sample of each pair is kept. 8-bit and 16-bit data are rewritten inside the
// image; 4-bit data grows about fourfold and needs a new block.
u8* convertWave(u8* image, u32 size) {
    if (size < 12 || memcmp(image + 8, "WAVE", 4) != 0) return reject();
    u32 at = 12;
    u32 fmt = 0, fact = 0, data = 0, dataSize = 0;
    for (u32 step = 0; step < kWalkSteps && !data; step++) {
        if (at > size || size - at < 8) return reject();
        const u8* id = image + at;
        const u32 len = rd32(image + at + 4);
        if (!memcmp(id, "RIFF", 4)) {
            at += 12;
            continue;
        }
        // An empty "data" chunk falls through and is stepped over like an unknown one, so a later
        // filled one can still be found.
        if (!memcmp(id, "data", 4) && len != 0) {
            if (!fmt) return reject();
            if (len > size - at - 8) return reject();
            data = at + 8;
            dataSize = len;
            break;
        }
        if (!memcmp(id, "LIST", 4)) {
            // A list of names and comments: stepped over whole.
            if (len > size - at - 8) return reject();
            at += 8 + len;
            continue;
        }
        if (!memcmp(id, "fmt ", 4)) {
            if (fmt) return reject();
            fmt = at;
        } else if (!memcmp(id, "fact", 4)) {
            fact = at;
        }
        if (len > kChunkMax) return reject();
        at += 8 + len;
    }
    if (!data) return reject();
    // The fields read from "fmt " and "fact" lie inside their chunks and the image.
    if (rd32(image + fmt + 4) < 16 || fmt + 24 > size) return reject();
    const u32 channels = image[fmt + 10];
    const u32 rate = rd32(image + fmt + 12);
    const u32 bits = image[fmt + 22];
    const bool stereo = channels != 1;
    u32 rateStep;
    if (!rateStepOf(rate, &rateStep)) return reject();
    const u8* src = image + data;

    if (bits == 8) {
        const u32 count = stereo ? dataSize / 2 : dataSize;
        if (count == 0) return reject();
        // The samples start at byte 44 or later, after a "fmt " chunk of at least 16 bytes, so
        // writing forward from byte 16 never reaches bytes not yet read, and the guard still fits
        // behind the samples.
        u8* out = image + AUD1_HEADER;
        // WAVE stores 8-bit samples unsigned around 0x80; flipping the top bit makes them signed,
        // so 0x80 becomes 0.
        for (u32 i = 0; i < count; i++) out[i] = static_cast<u8>(src[stereo ? 2 * i : i] ^ 0x80);
        writeHeader(image, count, rateStep, 0);
        writeGuard(image);
        return image;
    }
    if (bits == 16) {
        const u32 count = stereo ? dataSize / 4 : dataSize / 2;
        if (count == 0) return reject();
        u8* out = image + AUD1_HEADER;
        const u32 stride = stereo ? 4 : 2;
        for (u32 i = 0; i < count; i++) {
            out[2 * i] = src[stride * i];
            out[2 * i + 1] = src[stride * i + 1];
        }
        writeHeader(image, count, rateStep, 1);
        // 24 is the 16-byte header plus a guard of four 2-byte samples; 100 bytes of stereo data
        // give 25 samples and 2 * 25 + 24 = 74 bytes.
        audio_ResizeBlock(2 * count + 24, &image);
        writeGuard(image);
        return image;
    }
    if (bits == 4) {
        if (stereo || !fact || rd32(image + fact + 4) < 4 || fact + 12 > size) return reject();
        // Only the samples of the blocks present: a full block holds 1017, a part of one
        // one for its header and two a byte after it.
        const u32 full = dataSize / kImaBlock, rest = dataSize % kImaBlock;
        // With 600 data bytes there is one full block and 88 left over: 1017 + 1 + 2 * 84 = 1186
        // samples. A rest under 4 bytes lacks its header and adds none.
        u64 present = static_cast<u64>(full) * kImaBlockSamples + (rest >= 4 ? 1 + 2 * (rest - 4) : 0);
        u64 count = rd32(image + fact + 8);
        // Capping the count from "fact" keeps the decoding loop, which runs until count is
        // reached, inside the data.
        if (count > present) count = present;
        if (count == 0) return reject();
        u8* block = static_cast<u8*>(mem_GetMemEx(static_cast<u32>(2 * count + 24), 16, 0, "AudioWav"));
        if (!block) {
            mem_FreeMem(image);
            return reject(nullptr);
        }
        writeHeader(block, static_cast<u32>(count), rateStep, 1);
        u8* out = block + AUD1_HEADER;
        u32 done = 0;
        for (u32 b = 0; done < count; b++) {
            const u8* in = src + b * kImaBlock;
            const u32 bytes = dataSize - b * kImaBlock < kImaBlock ? dataSize - b * kImaBlock : kImaBlock;
            i32 predictor = static_cast<i16>(rd16(in));
            i32 index = in[2] > 88 ? 88 : in[2];
            put16(out + 2 * done++, predictor);
            // The low nibble is the earlier sample of the two.
            for (u32 i = 4; i < bytes && done < count; i++) {
                put16(out + 2 * done++, imaNibble(in[i] & 15, &predictor, &index));
                if (done < count) put16(out + 2 * done++, imaNibble(in[i] >> 4, &predictor, &index));
            }
        }
        mem_FreeMem(image);
        writeGuard(block);
        return block;
    }
    return reject();
}

}  // namespace

i16 audio_ImaNibble(u32 nibble, i32* predictor, i32* index) { return imaNibble(nibble & 15, predictor, index); }

namespace {

// What the mixing pass would call with an entry whose sound ended.
void doneBridge(void* entry) { audio_PostSoundDone(entry); }

}  // namespace

// PostMessage queues and returns at once, so the poster does not wait for the main thread; the
// entry must still exist when the message is handled.
void audio_PostSoundDone(void* entry) {
    PostMessage(SysSettings.mainWindow, WM_USER, reinterpret_cast<WPARAM>(&audio_OnSoundDone),
                reinterpret_cast<LPARAM>(entry));
}

void audio_OnSoundDone(LPARAM argument) {
    SndTrigEntry* e = reinterpret_cast<SndTrigEntry*>(argument);
    if (!e || (e->sample && audio_CountPlaying(e->sample))) return;
    if (e->done) {
        SndTrigDoneFn done = e->done;
        // Cleared before the call, so the same routine is not called twice and a callback that
        // sets a new one keeps it.
        e->done = nullptr;
        done(e->doneArgument);
    }
    e->loaded = 0;
    if (e->sample) audio_FreeSound(e->sample);
    e->sample = nullptr;
}

void audio_InstallDoneCallback() { audio_SetDoneCallback(doneBridge); }

void audio_RemoveDoneCallback() { audio_SetDoneCallback(nullptr); }

void audio_FatalError(const char* text) {
    key_ShowCursor();
    MessageBox(SysSettings.mainWindow, text, "Program Error", MB_OK);
    sys_DestroyAndExit();
}

u8* audio_ConvertSoundEx(u8* image, u32 size, const char** reason) {
    g_reason = nullptr;
    u8* out = nullptr;
    if (!image || size < 4) {
        out = reject();
    } else if (!memcmp(image, "SAMP", 4) || !memcmp(image, "AUD1", 4)) {
        const bool samp = image[0] == 'S';
        const u32 count = size >= AUD1_HEADER ? rd32(image + 4) : 0;
        const u32 width = !samp && size >= AUD1_HEADER && image[15] == 1 ? 2 : 1;
        // The size test stands first, so size - AUD1_HEADER cannot wrap; the product is 64-bit
        // because count comes from the file.
        if (size < AUD1_HEADER || count == 0 || (!samp && image[15] > 1) ||
            static_cast<u64>(count) * width > size - AUD1_HEADER) {
            out = reject();
        } else {
            const u32 used = AUD1_HEADER + count * width;
            if (samp) {
                memcpy(image, "AUD1", 4);
                // A "SAMP" block has the same layout with unsigned 8-bit samples, so a new magic,
                // flipped top bits and a format byte of 0 convert it; its rate step and byte 12
                // stay.
                for (u32 i = 0; i < count; i++) image[AUD1_HEADER + i] ^= 0x80;
                image[13] = 0;
                image[15] = 0;
            }
            // A 16-bit sound of 100 samples uses 216 bytes and needs 224. Given that room, an
            // "AUD1" image keeps the guard bytes it came with, while a "SAMP" image gets them
            // written.
            if (size - used >= 4 * width) {
                if (samp) writeGuard(image);
                out = image;
            } else {
                out = withGuard(image, used);
            }
        }
    } else if (!memcmp(image, "RIFF", 4)) {
        out = convertWave(image, size);
    } else {
        out = reject();
    }
    if (reason) *reason = out ? nullptr : g_reason;
    return out;
}

u8* audio_ConvertSound(u8* image) {
    const i32 size = image ? mem_GetSize(image) : 0;
    const char* reason;
    u8* out = audio_ConvertSoundEx(image, size > 0 ? static_cast<u32>(size) : 0, &reason);
    if (!out && reason) audio_FatalError(reason);
    return out;
}

u8* audio_LoadWav(const char* name) {
    const i32 size = file_RawLoaderEx(name, nullptr, 0);
    if (size < 0) {
        g_FileState.reportSwitch = 0;
        return nullptr;
    }
    // An empty file still gets one byte; the converter then rejects its length of 0 and the
    // program ends with the fatal box.
    u8* block = static_cast<u8*>(mem_GetMemEx(size > 0 ? static_cast<u32>(size) : 1, 16, 0, "AudioWav"));
    if (!block) return nullptr;
    const i32 got = file_RawLoadWholeEx(name, block, static_cast<u32>(size));
    if (got < 0) {
        mem_FreeMem(block);
        return nullptr;
    }
    const char* reason;
    u8* out = audio_ConvertSoundEx(block, static_cast<u32>(got), &reason);
    if (!out && reason) audio_FatalError(reason);
    return out;
}

void audio_FreeSound(u8* sound) {
    if (!sound) return;
    // Stopping has to precede the free, or the mixer would go on reading released memory.
    mixer_StopSound(sound);
    mem_FreeMem(sound);
}

// No zero is added after the text, so the caller must go by length, which is 0 on every failure.
char* audio_LoadReverbFile(const char* name, u32* length) {
    if (length) *length = 0;
    const i32 size = file_RawLoaderEx(name, nullptr, 0);
    if (size < 0) return nullptr;
    char* text = static_cast<char*>(mem_GetMemEx(size > 0 ? static_cast<u32>(size) : 1, 16, 0, "Reverb"));
    if (!text) return nullptr;
    const i32 got = file_RawLoadWholeEx(name, text, static_cast<u32>(size));
    if (got < 0) {
        mem_FreeMem(text);
        return nullptr;
    }
    if (length) *length = static_cast<u32>(got);
    return text;
}

void audio_Init() {
    static const SysAudioHooks hooks{dsound_Tick, audio_PumpService, audio_Shutdown, audio_OnActivate,
                                     audio_OnDeactivate};
    sys_SetAudioHooks(&hooks);
    mixer_Init();
    Audio_Initialised = 1;
}

void audio_Shutdown() {
    mixer_StopOutput();
    Audio_Initialised = 0;
    sys_SetAudioHooks(nullptr);
}

void audio_StopAll() { mixer_StopAll(); }

void audio_SetReverb(u32 index) {
    // Zone values come from data; one past the table would read past the presets.
    if (index < REVERB_PRESETS) Mixer.reverbIndex.store(index);
}

// The low six bits of a handle are its channel: 325 is channel 5. Test and stop share one hold of
// the lock, so the stop hits the sound that was tested; the result is 0 when nothing was stopped.
SoundHandle audio_StopHandle(SoundHandle handle) {
    mixer_LockEdits();
    SoundHandle h = mixer_CheckHandle(handle);
    if (h) mixer_StopChannel(handle & 63);
    mixer_UnlockEdits();
    return h;
}

SoundHandle audio_PlaySound(const u8* sound, u32 pan, u32 volume, u32 reverb, u32 pitch) {
    return mixer_PlayFree(sound, pan, volume, reverb, pitch);
}

SoundHandle audio_PlaySound(const u8* sound, u32 pan, u32 volume, u32 reverb, u32 pitch, u32) {
    return audio_PlaySound(sound, pan, volume, reverb, pitch);
}

SoundHandle audio_PlayLooped(const u8* sound, u32 pan, u32 volume, u32 reverb, u32 pitch, u32 channel) {
    return mixer_PlayLoop(channel, sound, pan, volume, reverb, pitch);
}

SoundHandle audio_PlayOnChannel(u32 channel, const u8* sound, u32 pan, u32 volume, u32 reverb, u32 pitch) {
    return mixer_PlayOnce(channel, sound, pan, volume, reverb, pitch);
}

SoundHandle audio_ChangeSound(SoundHandle handle, u32 pan, u32 volume, u32 reverb, u32 pitch) {
    // The test and the change under one hold of the lock, so the pass cannot move the
    // channel on in between.
    mixer_LockEdits();
    SoundHandle h = mixer_CheckHandle(handle);
    if (h) mixer_Change(handle & 63, pan, volume, reverb, pitch);
    mixer_UnlockEdits();
    return h;
}

SoundHandle audio_IsPlaying(SoundHandle handle) { return mixer_CheckHandle(handle); }

u32 audio_CountPlaying(const u8* sound) { return mixer_CountPlaying(sound); }

void audio_SetMusicVolume(u32 volume) { mixer_SetMusicVolume(volume > 255 ? 255 : volume); }

u32 audio_OutputRunning() { return Dsound.running.load(); }

u32 audio_Channel0Level() { return Mixer.level0.load(); }

// Does nothing before audio_Init or after audio_Shutdown; deactivation has no such test.
void audio_OnActivate() {
    if (Audio_Initialised) mixer_Activate();
}

void audio_OnDeactivate() { mixer_Deactivate(); }

int audio_PumpService() { return 0; }

AudioDoneCallback audio_SetDoneCallback(AudioDoneCallback callback) { return callback; }

int audio_ReserveChannels(u32, u32) { return 0; }

void audio_ResizeBlock(u32, u8**) {}
