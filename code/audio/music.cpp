// The music stream player over the SBF0 file.
#include "audio/music.h"

#include <cstdio>
#include <cstring>

#include "audio/audio.h"
#include "audio/mixer.h"
#include "audio/script.h"
#include "core/util.h"

// Plays streamed music by reading at most one block from the open file at each call of music_Step
// and handing it to the mixer. When the current track has no bytes left, the step runs the music
// script instead, whose choice arrives through music_PlayTrack. Everything works on the one Music
// record: opening fills the track table, choosing a track sets the counters, and stepping runs
// them down. A hook for start, step or stop replaces that call completely.
MusicPlayer Music;

namespace {

u32 rd32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }

i32 fixed(i32 v) { return (v < 0 ? 0 : v > 255 ? 255 : v) << 16; }

void logLine(const char* file, const char* why) {
    char line[320];
    snprintf(line, sizeof line, "MUSIC: %.255s - %s", file, why);
    util_ErrorLog(line);
}

void closeFile() {
    if (Music.file != HFILE_ERROR) _lclose(Music.file);
    Music.file = HFILE_ERROR;
    Music.open = 0;
    Music.trackCount = 0;
}

// Zero bytes left makes the next music_Step run the script before it reads anything, and a fade
// equal to its target leaves no fade pending.
void resetPlayer() {
    Music.bytesLeft = Music.samplesLeft = 0;
    Music.master = Music.fade = Music.target = 255 << 16;
    Music.fadeStep = Music.fadeOut = 0;
}

bool readExact(void* out, u32 n) { return _lread(Music.file, out, n) == n; }

}  // namespace

int music_Open(const char* music, const char* script) {
    if (Music.playing) music_Stop();
    if (Music.open) {
        music_FreeScript();
        closeFile();
    }
    if (!Audio_Initialised || !music) return 0;
    Music.file = _lopen(music, OF_READ);
    if (Music.file == HFILE_ERROR) return 0;
    script_SetBuiltins(script_MusicBuiltins, SCRIPT_BUILTINS);
    if (!music_LoadScript(script)) {
        closeFile();
        return 0;
    }
    u8 h[MUSIC_HEADER_SIZE];
    const LONG end = _llseek(Music.file, 0, 2);
    _llseek(Music.file, 0, 0);
    const char* why = nullptr;
    if (!readExact(h, sizeof h) || memcmp(h, "SBF0", 4) != 0) why = "not an SBF0 file";
    const u32 count = why ? 0 : rd32(h + 20), table = why ? 0 : rd32(h + 16);
    if (!why && count > MUSIC_TRACKS) why = "more tracks than the player holds";
    // Added in 64 bits: an offset of 0xFFFFFFF0 plus one 32-byte entry would otherwise wrap to
    // 0x10 and pass.
    if (!why && (end < 0 || static_cast<u64>(table) + static_cast<u64>(count) * MUSIC_TRACK_SIZE > static_cast<u64>(end)))
        why = "track table past the end";
    if (!why) {
        Music.format = rd32(h + 8);
        _llseek(Music.file, static_cast<LONG>(table), 0);
        for (u32 i = 0; i < count && !why; i++) {
            u8 t[MUSIC_TRACK_SIZE];
            if (!readExact(t, sizeof t)) {
                why = "track table cannot be read";
                break;
            }
            MusicTrack& k = Music.tracks[i];
            memcpy(k.name, t, sizeof k.name);
            k.name[sizeof k.name - 1] = 0;
            k.offset = rd32(t + 16);
            k.bytes = rd32(t + 20);
            k.blockBytes = rd32(t + 24);
            k.samples = rd32(t + 28);
            // A track the player cannot step through whole is empty: blocks past its
            // buffer, none at all, fewer bytes than one block, data past the file.
            const bool bad = k.blockBytes == 0 || k.blockBytes > MUSIC_BLOCK_MAX || k.bytes < k.blockBytes ||
                             static_cast<u64>(k.offset) + k.bytes > static_cast<u64>(end);
            // The entry stays in the table so that later tracks keep their numbers;
            // music_PlayTrack sees the zero and leaves nothing to read.
            if (bad) k.bytes = k.samples = 0;
        }
    }
    if (why) {
        logLine(music, why);
        music_FreeScript();
        closeFile();
        return 0;
    }
    Music.trackCount = count;
    Music.open = 1;
    return 1;
}

int music_Start(const char* music, const char* script, const char* name) {
    if (Music.hooks[MUSIC_HOOK_START])
        return reinterpret_cast<MusicStartHook>(Music.hooks[MUSIC_HOOK_START])(music, script, name);
    if (!music_Open(music, script)) return 0;
    script_Start(name);
    Music.playing = 1;
    resetPlayer();
    mixer_StopMusic();
    return 1;
}

void music_Restart(const char* name) {
    if (Music.playing) script_Stop(&Music_Script);
    resetPlayer();
    mixer_StopMusic();
    script_Start(name);
}

void music_PlayTrack(u32 n) {
    if (Music.trackCount == 0) {
        // Nothing to select from (a script run without its music): the choice is still told.
        Music.bytesLeft = Music.samplesLeft = 0;
        if (Music.hooks[MUSIC_HOOK_TRACK]) reinterpret_cast<MusicTrackHook>(Music.hooks[MUSIC_HOOK_TRACK])(n, nullptr);
        return;
    }
    const u32 index = n < Music.trackCount ? n : 0;
    const MusicTrack& t = Music.tracks[index];
    Music.current = index;
    Music.blockBytes = t.blockBytes;
    Music.bytesLeft = t.bytes;
    Music.samplesLeft = t.samples;
    Music.samplesPerStep = MUSIC_STEP_SAMPLES;
    if (t.bytes && t.blockBytes < 65536) {
        // Spreads the way to the target over the track's whole blocks: from 0 to 255.0 in 1024000
        // bytes of 4096 a block is 16711680 / 250 = 66846 a step. The target must be set before
        // the track is chosen. The divisor is at least 1, since music_Open empties tracks shorter
        // than one block.
        Music.fadeStep = (Music.target - Music.fade) / static_cast<i32>(t.bytes / t.blockBytes);
        _llseek(Music.file, static_cast<LONG>(t.offset), 0);
    } else {
        Music.bytesLeft = Music.samplesLeft = 0;
    }
    if (Music.hooks[MUSIC_HOOK_TRACK]) reinterpret_cast<MusicTrackHook>(Music.hooks[MUSIC_HOOK_TRACK])(n, &t);
}

u32 music_VolumeByte() {
    // Works on the whole parts only: full master and full fade give 255 * 255 / 256 = 254.
    const u32 v = (static_cast<u32>(Music.master >> 16) * static_cast<u32>(Music.fade >> 16)) >> 8;
    return v > 255 ? 255 : v;
}

int music_Step() {
    if (Music.hooks[MUSIC_HOOK_STEP]) return reinterpret_cast<MusicStepHook>(Music.hooks[MUSIC_HOOK_STEP])();
    if (!Music.playing) return 0;
    // The script runs once the last block is queued, without waiting for the mixer to play it, so
    // a next track can line up behind it.
    if (Music.bytesLeft == 0) {
        if (Music_Script.run) Music_Script.run(&Music_Script);
        return 1;
    }
    // With 6 blocks waiting this call may add a seventh, the most the mixer's eight buffer pairs
    // allow; with 7 it leaves file and counters alone.
    if (mixer_MusicQueued() > MUSIC_WAITING_MAX) return 1;
    const u32 want = Music.blockBytes;
    const UINT got = _lread(Music.file, Music.buffer, want);
    // The error value is a huge unsigned count, so it is caught before got serves as a length. The
    // counters stay, and the next step reads again.
    if (got == static_cast<UINT>(HFILE_ERROR)) return 0;
    if (got == 0) {
        // The file ended early: the track is over.
        Music.bytesLeft = Music.samplesLeft = 0;
        return 0;
    }
    mixer_SetMusicVolume(music_VolumeByte());
    if (Music.format == MUSIC_FORMAT_PCM) {
        // A read too short for the two header words queues nothing. The size test comes first
        // because got - 8 would wrap for a 5-byte read to 4294967293.
        const u32 n = got >= 8 ? rd32(Music.buffer) : 0;
        // Only bytes that were read are queued.
        if (got >= 8 && n <= got - 8) mixer_QueuePcmBlock(n, Music.buffer + 8, rd32(Music.buffer + 4));
    } else {
        // The sample count trims the last block: 10000 samples go out as 4068, 4068 and 1864. Once
        // it is 0, remaining bytes are read but not queued.
        const u32 count = Music.samplesLeft < MUSIC_STEP_SAMPLES ? Music.samplesLeft : MUSIC_STEP_SAMPLES;
        if (count) mixer_QueueAdpcmBlock(count, Music.buffer, got);
    }
    Music.bytesLeft = Music.bytesLeft > want ? Music.bytesLeft - want : 0;
    Music.samplesLeft = Music.samplesLeft > MUSIC_STEP_SAMPLES ? Music.samplesLeft - MUSIC_STEP_SAMPLES : 0;
    i64 fade = static_cast<i64>(Music.fade) + Music.fadeStep;
    Music.fade = static_cast<i32>(fade < 0 ? 0 : fade > (255 << 16) ? (255 << 16) : fade);
    // A fade-out of 8 takes a full master to 0 in 32 blocks, and there it stays until
    // music_SetVolume or a reset raises it.
    if (Music.fadeOut) {
        Music.master -= Music.fadeOut;
        if (Music.master < 0) Music.master = 0;
    }
    return 1;
}

int music_Stop() {
    if (Music.hooks[MUSIC_HOOK_STOP]) return reinterpret_cast<MusicStopHook>(Music.hooks[MUSIC_HOOK_STOP])();
    if (!Music.playing) return 0;
    Music.playing = 0;
    mixer_StopMusic();
    script_Stop(&Music_Script);
    return 1;
}

void music_Close() {
    if (Music.playing) music_Stop();
    if (Music.open) {
        music_FreeScript();
        closeFile();
    }
}

void music_SetVolume(i32 v) { Music.master = fixed(v); }

void music_SetFadeNow(i32 v) { Music.fade = Music.target = fixed(v); }

void music_SetFadeTarget(i32 v) { Music.target = fixed(v); }

void music_SetFadeOut(i32 v) {
    // Bit 15 cancels the fade-out, which covers small negative numbers such as -1.
    if (v & 0x8000) {
        Music.fadeOut = 0;
        return;
    }
    const i64 step = static_cast<i64>(v) << 16;
    Music.fadeOut = static_cast<i32>(step > 0xFF0000 ? 0xFF0000 : step < 0 ? 0 : step);
}

int music_IsSilent() { return !Music.playing || Music.master == 0; }

// The callers cast the pointer back to the type of its slot, so the function must have exactly
// that signature. Null removes the hook.
void music_SetHook(u32 slot, MusicHook function) {
    if (slot >= MUSIC_HOOK_TRACK && slot <= MUSIC_HOOK_STEP) Music.hooks[slot] = function;
}

void music_Echo(i32 value) {
    if (Music.hooks[MUSIC_HOOK_ECHO]) reinterpret_cast<MusicEchoHook>(Music.hooks[MUSIC_HOOK_ECHO])(value);
}

void music_SetVar(u32 slot, i32 value) {
    if (!Music.playing) return;
    if (i32* p = script_LocalSlot(&Music_Script, slot)) *p = value;
}

i32 music_GetVar(u32 slot) {
    if (!Music.playing) return 0;
    const i32* p = script_LocalSlot(&Music_Script, slot);
    return p ? *p : 0;
}

i32* music_GetCell(i32 n) { return n < 0 ? nullptr : music_GetVarAddress(static_cast<u32>(n)); }

i32* music_GetVarAddress(u32 slot) { return Music.playing ? script_LocalSlot(&Music_Script, slot) : nullptr; }
