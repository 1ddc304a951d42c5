// DlgMgr: the dialogue file, the running conversations and their lines.
#include "audio/dlg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/audio.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/text.h"
#include "core/util.h"
#include "net/net_hooks.h"
#include "shell/gamesetup.h"
#include "shell/shell_hooks.h"

// Parses a dialogue file into a linked list in Dlg, each conversation and its lines in one block,
// and plays the conversations line by line. dlg_Start gives a conversation a slot; dlg_Update
// advances the slots, plays a line once its countdown is over and ends a conversation after its
// last line. Played sounds are recorded so that their bank entries can be released once they fall
// silent. Loading or unloading zeroes all of Dlg, so the tick rate and both hooks have to be set
// after a load, and dlg_Update does nothing without the request hook.
DlgManager Dlg;

namespace {

u32 rd32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }

void copyName(char* out, const u8* in) {
    memcpy(out, in, DLG_NAME_SIZE);
    out[DLG_NAME_SIZE - 1] = 0;
}

// Also cleans up after a read that stopped halfway, where the last node may have no dialogue. The
// lines need no free of their own, as they share the dialogue's block.
void freeDialogues() {
    for (DlgNode* n = Dlg.dialogues; n;) {
        DlgNode* next = n->next;
        if (n->dialogue) mem_FreeMem(n->dialogue);
        mem_FreeMem(n);
        n = next;
    }
    Dlg.dialogues = nullptr;
    Dlg.dialogueCount = 0;
    if (Dlg.idDefs) mem_FreeMem(Dlg.idDefs);
    Dlg.idDefs = nullptr;
    Dlg.idDefCount = 0;
}

void logFile(const char* name, const char* why) {
    char line[320];
    snprintf(line, sizeof line, "DLGMGR: %.255s - %s", name, why);
    util_ErrorLog(line);
}

// The records of a DLG0 image; false with the reason leaves what was read for the caller
// to free.
bool readImage(const u8* image, u32 size, const char** why) {
    if (size < DLG_HEADER_SIZE || memcmp(image, "DLG0", 4) != 0) return *why = "not a DLG0 file", false;
    const u64 idCount = rd32(image + 12), idOffset = rd32(image + 16);
    const u64 count = rd32(image + 20);
    u64 at = rd32(image + 24);
    // Counts and offsets are held in 64 bits so that count * size cannot wrap, and testing the
    // table's size first keeps the subtraction from going below zero.
    if (idCount * DLG_IDDEF_SIZE > size || idOffset > size - idCount * DLG_IDDEF_SIZE)
        return *why = "id definitions past the end", false;
    if (idCount) {
        Dlg.idDefs = static_cast<u8*>(mem_GetMemEx(static_cast<u32>(idCount * DLG_IDDEF_SIZE), 4, 0, "DlgMgr IDDEFS"));
        if (!Dlg.idDefs) return *why = "no memory", false;
        memcpy(Dlg.idDefs, image + idOffset, idCount * DLG_IDDEF_SIZE);
        Dlg.idDefCount = static_cast<u32>(idCount);
    }
    // Each dialogue needs its header: a count past what the file can hold is refused
    // before anything is taken for it.
    if (count * DLG_DIALOGUE_SIZE > size) return *why = "dialogues past the end", false;
    DlgNode** tail = &Dlg.dialogues;
    for (u64 d = 0; d < count; d++) {
        if (at > size || size - at < DLG_DIALOGUE_SIZE) return *why = "dialogue past the end", false;
        const u8* h = image + at;
        const u64 lines = rd32(h + 28);
        if (lines * DLG_LINE_SIZE > size - at - DLG_DIALOGUE_SIZE) return *why = "lines past the end", false;
        DlgNode* node = static_cast<DlgNode*>(mem_GetMemEx(sizeof(DlgNode), 8, 0, "_DLGPTR"));
        if (!node) return *why = "no memory", false;
        node->next = nullptr;
        node->dialogue = static_cast<DlgDialogue*>(
            mem_GetMemEx(static_cast<u32>(sizeof(DlgDialogue) + lines * sizeof(DlgLine)), 8, 0, "MEMORY DIALOG"));
        *tail = node;
        tail = &node->next;
        // The node is already linked, so freeDialogues finds it even when this allocation failed.
        // Linking at the tail keeps the file's order.
        if (!node->dialogue) return *why = "no memory", false;
        DlgDialogue& g = *node->dialogue;
        g.unused0 = rd32(h);
        copyName(g.name, h + 4);
        g.lineCount = static_cast<u32>(lines);
        memcpy(g.unused32, h + 32, sizeof g.unused32);
        g.lines = reinterpret_cast<DlgLine*>(&g + 1);
        for (u32 i = 0; i < lines; i++) {
            const u8* r = h + DLG_DIALOGUE_SIZE + i * DLG_LINE_SIZE;
            DlgLine& l = g.lines[i];
            l.unused0 = rd32(r);
            copyName(l.entry, r + 4);
            copyName(l.subtitle, r + 28);
            l.value52 = r[52];
            l.pause = r[53];
            l.value56 = rd32(r + 56);
            l.value60 = rd32(r + 60);
            l.value64 = rd32(r + 64);
        }
        Dlg.dialogueCount++;
        at += DLG_DIALOGUE_SIZE + lines * DLG_LINE_SIZE;
    }
    return true;
}

// The dialogue's bank: the file name's part before its first '.' as "%s.lwf", else
// "%s.pwf".
void loadBank(const char* name) {
    char base[UTIL_MAX_PATH];
    snprintf(base, sizeof base, "%s", name ? name : "");
    char* dot = strchr(base, '.');
    if (dot) *dot = 0;
    char bank[UTIL_MAX_PATH + 8];
    snprintf(bank, sizeof bank, "%s.lwf", base);
    if (!file_ExistsEx(bank)) snprintf(bank, sizeof bank, "%s.pwf", base);
    // The result is not looked at: the dialogue counts as loaded either way, and a line whose
    // sound is not found still runs, with a message in place of the sound.
    sndtrig_Load(bank, &Dlg.bank);
}

int loadFrom(const u8* image, u32 size, const char* name) {
    const char* why = nullptr;
    if (!readImage(image, size, &why)) {
        logFile(name, why);
        dlg_Unload();
        return 0;
    }
    Dlg.loaded = 1;
    loadBank(name);
    return 1;
}

// The running slots go first because they point into the dialogues, and the bank is freed before
// the memset wipes it.
void clearManager() {
    dlg_StopAll();
    freeDialogues();
    sndtrig_FreeBank(&Dlg.bank);
    memset(&Dlg, 0, sizeof Dlg);
}

// Looks the text up by the line's entry name first. Failing that, the digits after the last '_' of
// the subtitle key are the text's index: a key "M1_12" gives 12. Nothing before the '_', nothing
// after it, a trailing letter or a negative number gives null.
const char* subtitleOf(const DlgLine& l) {
    TextResource* strings = GameSetup.missionTextTable;
    if (!strings) return nullptr;
    const char* t = text_GetText(text_FindString(strings, "Mission Dialog", l.entry));
    if (t) return t;
    const char* u = strrchr(l.subtitle, '_');
    if (!u || u == l.subtitle || !u[1]) return nullptr;
    char* end = nullptr;
    const long index = strtol(u + 1, &end, 10);
    if (*end || index < 0) return nullptr;
    return text_GetText(text_GetEntry(strings, static_cast<u32>(index)));
}

// When all 256 records are taken, finished ones are released to make room; if none has finished,
// the sound plays on unrecorded and dlg_FreeFinished will not release its entry for it.
void addPlayed(SoundHandle handle, const char* entry) {
    if (Dlg.playedCount == DLG_PLAYED) dlg_FreeFinished();
    if (Dlg.playedCount == DLG_PLAYED) return;
    DlgPlayed& p = Dlg.played[Dlg.playedCount++];
    p.handle = handle;
    snprintf(p.entry, sizeof p.entry, "%s", entry);
}

// The entry name chooses the sound while the line gives the subtitle and values, so a variant
// shows the plain line's text. Returns 0 only for a line that does not exist: a missing sound, no
// request hook or a refusal by it still counts as 1, with the duration set.
int playWith(const char* entry, DlgDialogue* dialogue, u32 line, u32* duration) {
    if (duration) *duration = DLG_MISSING_TICKS;
    if (!dialogue || line >= dialogue->lineCount) return 0;
    const DlgLine& l = dialogue->lines[line];
    u8* sound = sndtrig_GetEntrySample(entry, &Dlg.bank);
    if (!sound) {
        // Static: the message list may keep the text it is handed.
        static char text[64];
        snprintf(text, sizeof text, "EX Cannot load audio: %.23s", entry);
        msglist_AddSystem(text, 0xFFFF2222u);
    } else if (duration) {
        *duration = dlg_DurationOf(rd32(sound + 4), rd32(sound + 8), Dlg.tickRate);
    }
    const char* text = subtitleOf(l);
    DlgPlayParams params{};
    params.value52 = l.value52;
    params.value56 = l.value56;
    params.value60 = l.value60;
    params.value64 = l.value64;
    if (!Dlg.request || !Dlg.request(&params)) return 1;
    if (sound) {
        const SoundHandle h = audio_PlayOnChannel(DLG_CHANNEL, sound, params.pan & 255, params.volume & 255, 0,
                                                  params.pitch);
        if (h) addPlayed(h, entry);
    }
    if (text && Dlg.subtitle) Dlg.subtitle(text);
    return 1;
}

void removeSlot(u32 i) {
    memmove(&Dlg.running[i], &Dlg.running[i + 1], (Dlg.runningCount - i - 1) * sizeof Dlg.running[0]);
    Dlg.running[--Dlg.runningCount] = DlgRunningSlot{};
}

}  // namespace

// r is twice the sample rate, so the quotient counts pairs of ticks, raised to the next whole pair
// and then doubled. For 22050 samples with step 2^28 at 60 ticks a second, r is 44100, (1323000 +
// 44100) / 44100 is 31 and the result 62. A step below 2^14 makes r 0 and gives 12 ticks.
u32 dlg_DurationOf(u32 samples, u32 rateStep, u32 tickRate) {
    const u64 r = ((static_cast<u64>(rateStep) >> 14) * 44100) >> 14;
    if (r == 0) return DLG_MISSING_TICKS;
    const u64 d = ((static_cast<u64>(samples) * tickRate + r) / r) * 2;
    return d > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<u32>(d);
}

int dlg_Load(const char* name) {
    // Cleared before the file is looked for, so a failed load leaves no dialogue loaded. The name
    // must not point into the old dialogues, which are freed here.
    clearManager();
    if (!name) return 0;
    const i32 size = file_RawLoaderEx(name, nullptr, 0);
    if (size < 0) return 0;
    u8* image = static_cast<u8*>(mem_GetMemEx(size > 0 ? static_cast<u32>(size) : 1, 4, 0, "DlgMgr FILE"));
    if (!image) return 0;
    const i32 got = file_RawLoadWholeEx(name, image, static_cast<u32>(size));
    const int r = got < 0 ? 0 : loadFrom(image, static_cast<u32>(got), name);
    if (got < 0) logFile(name, "cannot be read");
    mem_FreeMem(image);
    return r;
}

int dlg_LoadImage(const u8* image, u32 size, const char* name) {
    clearManager();
    if (!image) return 0;
    return loadFrom(image, size, name ? name : "");
}

void dlg_Unload() { clearManager(); }

DlgDialogue* dlg_Find(const char* name) {
    if (!name) return nullptr;
    for (DlgNode* n = Dlg.dialogues; n; n = n->next)
        if (n->dialogue && !strcmp(n->dialogue->name, name)) return n->dialogue;
    return nullptr;
}

// The countdown of 0 makes the next dlg_Update play the first line. A dialogue may be started
// again while it runs and then holds two slots.
int dlg_Start(const char* name) {
    DlgDialogue* d = dlg_Find(name);
    if (!d || Dlg.runningCount >= DLG_RUNNING) return 0;
    Dlg.running[Dlg.runningCount++] = DlgRunningSlot{d, 0, 0, 0};
    return 1;
}

// Ends the first slot with that name and no other. A line already sounding is not cut off.
int dlg_Stop(const char* name) {
    if (!name) return 0;
    for (u32 i = 0; i < Dlg.runningCount; i++) {
        if (strcmp(Dlg.running[i].dialogue->name, name) != 0) continue;
        removeSlot(i);
        return 1;
    }
    return 0;
}

void dlg_StopAll() {
    memset(Dlg.running, 0, sizeof Dlg.running);
    Dlg.runningCount = 0;
}

void dlg_SetTickRate(u32 n) { Dlg.tickRate = n; }

void dlg_SetRequestHook(DlgRequestHook hook) { Dlg.request = hook; }

void dlg_SetSubtitleHook(DlgSubtitleHook hook) { Dlg.subtitle = hook; }

int dlg_PlayLine(DlgDialogue* dialogue, u32 line, u32* duration) {
    if (!dialogue || line >= dialogue->lineCount) return 0;
    return playWith(dialogue->lines[line].entry, dialogue, line, duration);
}

// Puts the number before the entry name: 2 and "HELLO" give "2HELLO". When that name has 24
// characters or more, or the bank has no such entry, the plain line is played.
int dlg_PlayLineVariant(i32 number, DlgDialogue* dialogue, u32 line, u32* duration) {
    if (!dialogue || line >= dialogue->lineCount) return 0;
    const char* plain = dialogue->lines[line].entry;
    char variant[DLG_NAME_SIZE + 16];
    const int n = snprintf(variant, sizeof variant, "%d%s", number, plain);
    // A name the bank cannot hold is not looked for.
    if (n > 0 && n < static_cast<int>(DLG_NAME_SIZE) && sndtrig_FindEntry(variant, &Dlg.bank))
        return playWith(variant, dialogue, line, duration);
    return playWith(plain, dialogue, line, duration);
}

void dlg_OnPlayDialogLine(i32 number, const char* name8, i32 line) {
    if (!name8 || memchr(name8, 0, DLG_NET_NAME + 1) == nullptr) return;
    DlgDialogue* d = dlg_Find(name8);
    if (!d || line < 0 || static_cast<u32>(line) >= d->lineCount) return;
    u32 duration;
    dlg_PlayLineVariant(number, d, static_cast<u32>(line), &duration);
}

void dlg_Update(u32 frameDrawn) {
    if (!Dlg.request) return;
    for (u32 i = 0; i < Dlg.runningCount;) {
        DlgRunningSlot& s = Dlg.running[i];
        if (s.countdown == 0) {
            DlgDialogue* d = s.dialogue;
            if (s.line < d->lineCount) {
                u32 duration = DLG_MISSING_TICKS;
                dlg_PlayLine(d, s.line, &duration);
                if (GameSetup.authority) server_SendPlayDialogLine(d->name, static_cast<i32>(s.line));
                if (s.line + 1 < d->lineCount) {
                    // A pause of 5 at 60 ticks a second is 30 ticks; with a duration of 62 the
                    // countdown becomes 92.
                    const u64 pause = static_cast<u64>(d->lines[s.line].pause) * Dlg.tickRate / 10;
                    s.line++;
                    s.countdown = static_cast<u32>(pause + duration);
                    s.started = 0;
                    ++i;
                    continue;
                }
            }
            // After its last line the conversation ends; the next slot moves here.
            removeSlot(i);
            continue;
        }
        // The countdown begins on the call after the first one with a drawn frame, so time spent
        // before a frame appears is not taken from the line.
        if (s.started)
            --s.countdown;
        else if (frameDrawn)
            s.started = 1;
        ++i;
    }
    dlg_FreeFinished();
}

void dlg_FreeFinished() {
    for (u32 i = 0; i < Dlg.playedCount;) {
        DlgPlayed& p = Dlg.played[i];
        if (audio_IsPlaying(p.handle)) {
            ++i;
            continue;
        }
        // Of two finished records with one entry name, the first to go leaves the entry loaded and
        // the last releases it; a record still playing protects its samples the same way.
        bool shared = false;
        for (u32 j = 0; j < Dlg.playedCount; j++)
            if (j != i && !strcmp(Dlg.played[j].entry, p.entry)) shared = true;
        if (!shared) sndtrig_FreeEntry(p.entry, &Dlg.bank);
        Dlg.played[i] = Dlg.played[--Dlg.playedCount];
        Dlg.played[Dlg.playedCount] = DlgPlayed{};
    }
}
