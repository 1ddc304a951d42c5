// SndTrigMgr: loading sound trigger banks and playing their sets and entries.
#include "audio/sndtrig.h"

#include <cstdio>
#include <cstring>

#include "audio/audio.h"
#include "core/file.h"
#include "core/mem.h"
#include "core/util.h"

// Reads a bank of sound entries, triggers and layered sets into memory and turns play requests
// into calls to the audio layer. A load function checks and unpacks the records with readBank,
// then finishLoad fetches the entries marked for preloading; other sounds are fetched when first
// played or asked for. A set picks one member from each layer that fits the shared condition
// value, while an entry plays directly. Layers keep their play position between calls, and picks
// and pitches draw on one shared random state. The bank must be zeroed before its first load,
// because its loaded flag is tested before anything is cleared.
u32 sndtrig_Condition = 6;

namespace {

// Shared by member picks and pitch variation, so the sequence depends on the order of plays across
// banks.
u32 g_random = 0x2B0749C1;
bool g_bridgeInstalled = false;

u32 rd32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
u16 rd16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
u32 rotl(u32 v, int n) { return v << n | v >> (32 - n); }

// The last byte is overwritten with a terminator, so a name filling its whole field loses its
// final character.
void copyName(char* out, const u8* in, u32 size) {
    memcpy(out, in, size);
    out[size - 1] = 0;
}

// Where a bank's bytes come from: its file through the file manager, or bytes in memory.
struct Source {
    const char* name;
    const u8* image;  // null: the file
    u32 size;

    // Succeeds only when the full length is delivered. The length is compared with what remains
    // after the offset, so a huge value from the bank cannot wrap past the test; a zero length
    // succeeds without touching the file.
    bool read(u64 offset, u64 length, void* out) const {
        if (offset > size || length > size - offset) return false;
        if (length == 0) return true;
        if (image) {
            memcpy(out, image + offset, length);
            return true;
        }
        return file_RawLoadBlockEx(name, out, static_cast<u32>(offset), static_cast<u32>(length)) ==
               static_cast<i32>(length);
    }
};

// Memory images of banks loaded from bytes, by bank, for their stored sounds.
struct ImageBank {
    const SndTrigBank* bank;
    const u8* image;
};
constexpr u32 kImageBanks = 8;
ImageBank g_imageBanks[kImageBanks];

// Null tells the reader to go to the bank's file.
const u8* imageOf(const SndTrigBank* bank) {
    for (const ImageBank& b : g_imageBanks)
        if (b.bank == bank) return b.image;
    return nullptr;
}

// A known bank has its image replaced, or its slot released when the image is null; a new one
// takes the first free slot.
void setImage(const SndTrigBank* bank, const u8* image) {
    for (ImageBank& b : g_imageBanks)
        if (b.bank == bank) {
            b.image = image;
            if (!image) b.bank = nullptr;
            return;
        }
    if (!image) return;
    for (ImageBank& b : g_imageBanks)
        if (!b.bank) {
            b = {bank, image};
            return;
        }
}

// A size of 0 gives null just as a failed allocation does, so callers test their counts first. The
// limit is checked in 64 bits, before the size is narrowed.
void* blockOf(u64 bytes, const char* tag, u32 group) {
    if (bytes == 0 || bytes > 0x7FFFFFFF) return nullptr;
    return mem_GetMemGroupEx(static_cast<u32>(bytes), 8, 0, tag, group);
}

void freeBlock(void* p) {
    if (p) mem_FreeMem(p);
}

void logBank(const char* name, const char* why) {
    char line[320];
    snprintf(line, sizeof line, "SNDTRIG: %.255s - %s", name, why);
    util_ErrorLog(line);
}

// Each layer's members are one block starting at member 0, and a set's layers are one block
// starting at layer 0. Members go first because their pointers are stored in the layers. Null
// pointers are passed over, so a partly read set can be freed too.
void freeSets(SndTrigBank* bank) {
    if (!bank->sets) return;
    for (u32 s = 0; s < bank->setCount; s++) {
        SndTrigSet& set = bank->sets[s];
        SndTrigLayer* first = set.layers[0];
        for (u32 l = 0; l < SNDTRIG_LAYERS; l++)
            if (set.layers[l]) freeBlock(set.layers[l]->members[0]);
        freeBlock(first);
    }
    freeBlock(bank->sets);
    bank->sets = nullptr;
}

// Serves both normal freeing and a failed load. Samples are released while the entries still
// exist, and the image link is dropped before the bank is wiped.
void releaseAll(SndTrigBank* bank) {
    if (bank->entries)
        for (u32 i = 0; i < bank->entryCount; i++) {
            SndTrigEntry& e = bank->entries[i];
            if (e.sample) audio_FreeSound(e.sample);
            e.sample = nullptr;
        }
    freeSets(bank);
    freeBlock(bank->triggers);
    freeBlock(bank->entries);
    freeBlock(bank->fileNames);
    setImage(bank, nullptr);
    // Clears the loaded flag so the bank can be loaded again; the play limit and threshold go back
    // to 0 with it.
    memset(bank, 0, sizeof *bank);
}

// One bank's records from its bytes; false (with the reason) leaves the caller to free.
bool readBank(const Source& src, SndTrigBank* bank, const char** why) {
    u8 h[SNDTRIG_HEADER_SIZE];
    // The comma expression stores the reason and then returns false; the other failures below use
    // the same form.
    if (!src.read(0, sizeof h, h)) return *why = "no header", false;
    bank->headerLength = rd32(h);
    bank->magic = rd32(h + 4);
    bank->entryCount = rd32(h + 8);
    bank->triggerCount = rd32(h + 12);
    bank->setHeaderOffset = rd32(h + 16);
    bank->fileNameOffset = rd32(h + 20);
    bank->separateFiles = bank->magic == SNDTRIG_MAGIC_FILES;
    // The sizes are held in 64 bits so that large counts from the header cannot wrap in the
    // products below.
    const u64 size = src.size;
    const u64 H = bank->headerLength, E = bank->entryCount, T = bank->triggerCount;
    if (H < SNDTRIG_HEADER_SIZE || H > size) return *why = "bad header length", false;
    // The header length was checked just above, so the subtraction cannot go below zero.
    if (E * SNDTRIG_ENTRY_SIZE + T * SNDTRIG_TRIGGER_SIZE > size - H) return *why = "entries past the end", false;
    const u32 group = bank->group;

    if (E) {
        u8* raw = static_cast<u8*>(mem_GetMemEx(static_cast<u32>(E * SNDTRIG_ENTRY_SIZE), 4, 0, "SNDTRIG READ"));
        bank->entries = static_cast<SndTrigEntry*>(blockOf(E * sizeof(SndTrigEntry), "SNDTRIG DATA", group));
        const bool ok = raw && bank->entries && src.read(H, E * SNDTRIG_ENTRY_SIZE, raw);
        if (ok) {
            memset(bank->entries, 0, E * sizeof(SndTrigEntry));
            for (u32 i = 0; i < E; i++) {
                const u8* r = raw + i * SNDTRIG_ENTRY_SIZE;
                SndTrigEntry& e = bank->entries[i];
                copyName(e.name, r, SNDTRIG_NAME_SIZE);
                e.dataOffset = rd32(r + 24);
                e.dataSize = rd32(r + 28);
                e.unused = r[32];
                e.volume = r[33];
            }
        }
        // The raw records are temporary and are freed before the result is tested, so success and
        // failure both release them.
        freeBlock(raw);
        if (!ok) return *why = "no memory for the entries", false;
        if (!bank->separateFiles)
            for (u32 i = 0; i < E; i++) {
                const SndTrigEntry& e = bank->entries[i];
                // Checks stored sounds now, so a bad range rejects the bank at load and not at the
                // first play. Entries of size 0 hold no sound and are passed over.
                if (e.dataSize && (e.dataOffset > size || e.dataSize > size - e.dataOffset))
                    return *why = "a stored sound past the end", false;
            }
    }
    if (T) {
        u8* raw = static_cast<u8*>(mem_GetMemEx(static_cast<u32>(T * SNDTRIG_TRIGGER_SIZE), 4, 0, "SNDTRIG READ"));
        bank->triggers = static_cast<SndTrigTrigger*>(blockOf(T * sizeof(SndTrigTrigger), "SNDTRIG TRIGGERS", group));
        const bool ok = raw && bank->triggers && src.read(H + E * SNDTRIG_ENTRY_SIZE, T * SNDTRIG_TRIGGER_SIZE, raw);
        if (ok)
            for (u32 i = 0; i < T; i++) {
                const u8* r = raw + i * SNDTRIG_TRIGGER_SIZE;
                SndTrigTrigger& t = bank->triggers[i];
                // Three 16-bit keys identify a trigger; the kind and index that follow say what it
                // plays.
                for (int k = 0; k < 3; k++) t.keys[k] = rd16(r + 2 * k);
                t.kind = rd16(r + 6);
                t.index = rd16(r + 8);
                t.unused = rd16(r + 10);
            }
        freeBlock(raw);
        if (!ok) return *why = "no memory for the triggers", false;
    }

    // An offset of 0 means the bank has no sets, only entries and triggers.
    if (bank->setHeaderOffset) {
        u8 sh[SNDTRIG_SETHEADER_SIZE];
        if (!src.read(bank->setHeaderOffset, sizeof sh, sh)) return *why = "set header past the end", false;
        bank->setHeaderLength = rd32(sh);
        bank->setCount = rd32(sh + 4);
        bank->setOffset = rd32(sh + 8);
        const u64 S = bank->setCount;
        // The total size is tested first so that the subtraction in the second test stays valid.
        if (S * SNDTRIG_SET_SIZE > size || bank->setOffset > size - S * SNDTRIG_SET_SIZE)
            return *why = "sets past the end", false;
        if (S) {
            bank->sets = static_cast<SndTrigSet*>(blockOf(S * sizeof(SndTrigSet), "SNDTRIG SETS", group));
            if (!bank->sets) return *why = "no memory for the sets", false;
            // Zeroing lets freeSets tell the layers already read from those never reached if a
            // later read fails.
            memset(bank->sets, 0, S * sizeof(SndTrigSet));
        }
        for (u32 s = 0; s < S; s++) {
            u8 r[SNDTRIG_SET_SIZE];
            if (!src.read(bank->setOffset + static_cast<u64>(s) * SNDTRIG_SET_SIZE, sizeof r, r))
                return *why = "set past the end", false;
            SndTrigSet& set = bank->sets[s];
            set.unused = rd32(r);
            copyName(set.name, r + 4, SNDTRIG_NAME_SIZE);
            set.pitchBase = rd32(r + 28);
            set.pitchRange = rd32(r + 32);
            set.layerCount = rd32(r + 36);
            for (u32 l = 0; l < SNDTRIG_LAYERS; l++) set.layerOffsets[l] = rd32(r + 40 + 4 * l);
            set.maxDistance = rd32(r + 72);
            set.flags = rd32(r + 76);
            // The count from the file is kept unchanged in the set, so code that walks the layers
            // must limit it again, as sndtrig_PlaySet does.
            const u32 layers = set.layerCount < SNDTRIG_LAYERS ? set.layerCount : SNDTRIG_LAYERS;
            if (!layers) continue;
            SndTrigLayer* block = static_cast<SndTrigLayer*>(blockOf(layers * sizeof(SndTrigLayer), "SET LAYERS", group));
            if (!block) return *why = "no memory for the layers", false;
            memset(block, 0, layers * sizeof(SndTrigLayer));
            // Pointers are linked before any layer is read, so a failed read still leaves the
            // block reachable for freeing.
            for (u32 l = 0; l < layers; l++) set.layers[l] = block + l;
            for (u32 l = 0; l < layers; l++) {
                u8 lr[SNDTRIG_LAYER_SIZE];
                if (!src.read(set.layerOffsets[l], sizeof lr, lr)) return *why = "layer past the end", false;
                SndTrigLayer& layer = block[l];
                layer.memberCount = rd16(lr);
                // The position in the rotation comes from the file and is then advanced in memory
                // by each ordered or cycling play.
                layer.sequence = rd16(lr + 2);
                layer.range = rd32(lr + 4);
                layer.flags = rd32(lr + 8);
                layer.shuffleStart = rd16(lr + 12);
                for (u32 m = 0; m < SNDTRIG_MEMBERS; m++) layer.memberOffsets[m] = rd32(lr + 16 + 4 * m);
                const u32 members = layer.memberCount < SNDTRIG_MEMBERS ? layer.memberCount : SNDTRIG_MEMBERS;
                if (!members) continue;
                SndTrigMember* mb =
                    static_cast<SndTrigMember*>(blockOf(members * sizeof(SndTrigMember), "LAYER MEMBERS", group));
                if (!mb) return *why = "no memory for the members", false;
                memset(mb, 0, members * sizeof(SndTrigMember));
                // Linked before the members are read, for the same reason as the layers; freeSets
                // finds the block through member 0.
                for (u32 m = 0; m < members; m++) layer.members[m] = mb + m;
                for (u32 m = 0; m < members; m++) {
                    u8 mr[SNDTRIG_MEMBER_SIZE];
                    if (!src.read(layer.memberOffsets[m], sizeof mr, mr)) return *why = "member past the end", false;
                    SndTrigMember& member = mb[m];
                    member.entryIndex = rd32(mr);
                    member.pitchBase = rd32(mr + 4);
                    member.pitchRange = rd32(mr + 8);
                    member.volume = rd32(mr + 12);
                    member.cap = rd32(mr + 16);
                    // An index past the entries names entry 0; a bank without entries none.
                    if (E) member.entry = &bank->entries[member.entryIndex < E ? member.entryIndex : 0];
                    // One member in a preloading layer is enough to mark its entry, even when
                    // other layers share that entry.
                    if (member.entry && (layer.flags & SNDTRIG_LAYER_PRELOAD)) member.entry->preload = 1;
                }
            }
        }
    }

    if (bank->separateFiles && E) {
        bank->fileNames = static_cast<char*>(blockOf(E * SNDTRIG_FILENAME_SIZE, "ENTRY_FNAMES", group));
        if (!bank->fileNames) return *why = "no memory for the file names", false;
        if (!src.read(bank->fileNameOffset, E * SNDTRIG_FILENAME_SIZE, bank->fileNames))
            return *why = "file names past the end", false;
        for (u32 i = 0; i < E; i++) {
            char* n = bank->fileNames + i * SNDTRIG_FILENAME_SIZE;
            n[SNDTRIG_FILENAME_SIZE - 1] = 0;
            // Entries point into the one block of names, which must live as long as they do.
            bank->entries[i].fileName = n;
        }
    }
    return true;
}

void logSound(const SndTrigBank* bank, const SndTrigEntry* e, const char* why) {
    char line[320];
    snprintf(line, sizeof line, "SNDTRIG: %.200s - sound %s: %s", bank->fileName, e->name, why);
    util_ErrorLog(line);
}

// The bank's loader: the entry's stored sound, or its own file.
void fetch(SndTrigEntry* e, SndTrigBank* bank) {
    // Repeated calls cost nothing once the sample is present. A failure leaves the entry without a
    // sample, so the next call tries again.
    if (e->loaded && e->sample) return;
    if (bank->separateFiles) {
        if (!e->fileName) return;
        u8* s = audio_LoadWav(e->fileName);
        if (!s) return;
        e->sample = s;
        e->loaded = 1;
        return;
    }
    if (!e->dataSize) return;
    u8* image = static_cast<u8*>(mem_GetMemEx(e->dataSize, 4, 0, "SNDTRIG SOUND"));
    if (!image) return;
    // A bank loaded from memory is read through its recorded image; otherwise the stored file name
    // is opened again, so that file must still be reachable.
    Source src{bank->fileName, imageOf(bank), bank->fileSize};
    if (!src.read(e->dataOffset, e->dataSize, image)) {
        mem_FreeMem(image);
        logSound(bank, e, "cannot be read");
        return;
    }
    const char* reason = nullptr;
    u8* s = audio_ConvertSoundEx(image, e->dataSize, &reason);
    if (!s) {
        // A sound the converter refuses gives no voice, not the end of the program.
        if (reason) {
            mem_FreeMem(image);
            logSound(bank, e, reason);
        }
        return;
    }
    // The converted sound now belongs to the entry and is released with audio_FreeSound, by
    // freeing the bank or the entry.
    e->sample = s;
    e->loaded = 1;
}

// Moves a sample into the bank's memory group after loading. Banks without a group, and entries
// whose fetch failed, are left alone.
void intoGroup(const SndTrigBank* bank, u8* sample) {
    if (sample && bank->group != SNDTRIG_NO_GROUP) mem_SetGroup(sample, bank->group);
}

// A preload that fails does not fail the bank; that entry is simply tried again when played.
int finishLoad(SndTrigBank* bank) {
    for (u32 i = 0; i < bank->entryCount; i++) {
        SndTrigEntry& e = bank->entries[i];
        if (!e.preload) continue;
        fetch(&e, bank);
        intoGroup(bank, e.sample);
    }
    bank->loaded = 1;
    // The callback is installed once for the whole program, not once for each bank.
    if (!g_bridgeInstalled) {
        audio_InstallDoneCallback();
        g_bridgeInstalled = true;
    }
    return 1;
}

bool equalNoCase(const char* a, const char* b) { return util_EqualNoCase(a, b); }

// Gives a pitch from base up to base + range - 1. A range of 0 gives exactly the base but still
// advances the random state.
u32 pitchOf(u32 base, u32 range) { return base + sndtrig_Random(range); }

}  // namespace

// Scales the low byte of the new state to 0 up to n - 1: with a byte of 200 and n = 5, 1000 >> 8
// gives 3. An n of 0 gives 0, and beyond 256 not every value can occur.
u32 sndtrig_Random(u32 n) {
    g_random = rotl(rotl(g_random, 11) + g_random, 3);
    return static_cast<u32>((static_cast<u64>(g_random & 255) * n) >> 8);
}

// The same state gives the same picks again. A state of 0 never changes, so each draw is then 0.
void sndtrig_SeedRandom(u32 state) { g_random = state; }

int sndtrig_LoadBank(const char* name, SndTrigBank* bank, u32 group) {
    if (!bank || !name) return 0;
    // A loaded bank is left as it is, even when the name differs; free it first to load another.
    if (bank->loaded) return 1;
    // Limits and thresholds set before the load are cleared here, so set them afterwards.
    memset(bank, 0, sizeof *bank);
    const i32 size = file_FileSizeEx(name);
    // A missing file returns quietly, while a file with bad contents is logged below.
    if (size < 0) return 0;
    bank->group = group;
    snprintf(bank->fileName, sizeof bank->fileName, "%s", name);
    bank->fileSize = static_cast<u32>(size);
    const char* why = nullptr;
    if (!readBank(Source{bank->fileName, nullptr, bank->fileSize}, bank, &why)) {
        logBank(name, why);
        releaseAll(bank);
        return 0;
    }
    return finishLoad(bank);
}

int sndtrig_Load(const char* name, SndTrigBank* bank) { return sndtrig_LoadBank(name, bank, SNDTRIG_NO_GROUP); }

int sndtrig_LoadBankImage(const u8* image, u32 size, const char* name, SndTrigBank* bank, u32 group) {
    if (!bank || !image) return 0;
    if (bank->loaded) return 1;
    memset(bank, 0, sizeof *bank);
    bank->group = group;
    snprintf(bank->fileName, sizeof bank->fileName, "%s", name ? name : "");
    bank->fileSize = size;
    // Recorded before reading because the preloads in finishLoad look the image up by bank; a
    // failed load removes it through releaseAll.
    setImage(bank, image);
    const char* why = nullptr;
    if (!readBank(Source{bank->fileName, image, size}, bank, &why)) {
        // The name must be logged before releaseAll wipes the bank that holds it.
        logBank(bank->fileName, why);
        releaseAll(bank);
        return 0;
    }
    return finishLoad(bank);
}

void sndtrig_FreeBank(SndTrigBank* bank) {
    if (bank) releaseAll(bank);
}

// Returns the first match, ignoring case. The pointer belongs to the bank and ends with it.
SndTrigSet* sndtrig_FindSet(const char* name, SndTrigBank* bank) {
    if (!name || !bank || !bank->loaded || !bank->sets) return nullptr;
    for (u32 i = 0; i < bank->setCount; i++)
        if (equalNoCase(bank->sets[i].name, name)) return &bank->sets[i];
    return nullptr;
}

SndTrigEntry* sndtrig_FindEntry(const char* name, SndTrigBank* bank) {
    if (!name || !bank || !bank->loaded || !bank->entries) return nullptr;
    for (u32 i = 0; i < bank->entryCount; i++) {
        SndTrigEntry& e = bank->entries[i];
        // In a bank that stores its own sounds, an entry of size 0 has nothing to play, so the
        // search passes it and can reach a later entry of the same name.
        if (!bank->separateFiles && e.dataSize == 0) continue;
        if (equalNoCase(e.name, name)) return &e;
    }
    return nullptr;
}

// Fetches the sound if needed. The sample stays the bank's, so the caller must not free it; null
// means no such entry or a failed fetch.
u8* sndtrig_GetEntrySample(const char* name, SndTrigBank* bank) {
    SndTrigEntry* e = sndtrig_FindEntry(name, bank);
    if (!e) return nullptr;
    fetch(e, bank);
    intoGroup(bank, e->sample);
    return e->sample;
}

// Returns the volume in bits 8 to 15 and the reverb in bits 0 to 7, or 0 when out of range or
// silent. Distance and range must share one scale, and the range must be above 0 because it
// divides.
u32 sndtrig_DistanceLevels(i64 distance, i64 range, u32 maximum, u32 cap) {
    if (distance >= range) return 0;
    if (distance < 0) distance = 0;
    if (maximum > 255) maximum = 255;
    if (cap > 255) cap = 255;
    // Turns distance into nearness: 65535 at the source, 32767 at half the range. The largest
    // square still fits 32 bits.
    const u32 x = static_cast<u32>(((distance << 16) / range) ^ 0xFFFF) & 0xFFFF;
    // Volume falls with the square of nearness: at half range, a maximum of 255 gives 63 before
    // the cap.
    u32 volume = static_cast<u32>((static_cast<u64>(x * x) * maximum) >> 32);
    if (volume > cap) volume = cap;
    if (volume == 0) return 0;
    // Reverb falls in a straight line and more slowly: with a cap of 100 it is 99 at half the
    // range and 49 at three quarters.
    u32 reverb = (x * cap) >> 15;
    if (reverb > cap) reverb = cap;
    return reverb | volume << 8;
}

// Works in two passes: the first picks a member and computes its levels for each layer, the second
// starts the sounds. The result counts the picks, including voices too quiet to be started.
int sndtrig_PlaySet(SndTrigSet* set, const SoundPlayRequest* request, SndTrigBank* bank) {
    if (!set || !request || !bank || !bank->loaded) return 0;
    struct Voice {
        // A layer adds at most one voice, so the array needs room for SNDTRIG_LAYERS of them.
        u8* sound;
        u32 pitch, volume, reverb, pan;
    } voices[SNDTRIG_VOICES] = {};
    u32 count = 0;
    const u32 layers = set->layerCount < SNDTRIG_LAYERS ? set->layerCount : SNDTRIG_LAYERS;
    for (u32 l = 0; l < layers; l++) {
        SndTrigLayer* layer = set->layers[l];
        if (!layer) continue;
        const u32 n = layer->memberCount < SNDTRIG_MEMBERS ? layer->memberCount : SNDTRIG_MEMBERS;
        if (n == 0) continue;
        // The layer must share bit 2 or bit 4 with the condition. With condition 4, a layer
        // flagged only 2 is skipped; one with neither bit never plays.
        if ((sndtrig_Condition & layer->flags & 6) == 0) continue;
        // Sets with this flag are stricter: the view bit must be equal in the condition and the
        // layer, whether set or clear.
        if ((set->flags & SNDTRIG_SET_MATCH_VIEW) && ((sndtrig_Condition ^ layer->flags) & SNDTRIG_LAYER_VIEWBIT)) continue;
        // A position read from the file may lie past the members: it starts at 0.
        if (layer->sequence >= n) layer->sequence = 0;
        u32 pick;
        if (layer->flags & SNDTRIG_LAYER_ORDER) {
            pick = layer->sequence;
            // Plays the members in turn and wraps, so three members give 0, 1, 2, 0 over
            // successive calls.
            layer->sequence = static_cast<u16>(pick + 1 >= n ? 0 : pick + 1);
        } else if (!(layer->flags & SNDTRIG_LAYER_SHUFFLE)) {
            pick = sndtrig_Random(n);
        } else if (layer->flags & SNDTRIG_LAYER_CYCLING) {
            pick = layer->sequence;
            layer->sequence = static_cast<u16>(pick + 1 >= n ? 0 : pick + 1);
            // The round ends when the position reaches the member it opened with, and the next
            // call draws a new opening member.
            if (layer->sequence == layer->shuffleStart) layer->flags &= ~SNDTRIG_LAYER_CYCLING;
        } else {
            // Opens a round with a random member and keeps it as the end mark. With four members,
            // position 0 and a draw of 2, the plays are 2, 0, 1; the position is then 2 and the
            // round is over.
            layer->shuffleStart = static_cast<u16>(sndtrig_Random(n));
            pick = layer->shuffleStart;
            layer->flags |= SNDTRIG_LAYER_CYCLING;
        }
        SndTrigMember* member = layer->members[pick];
        if (!member || !member->entry) continue;
        SndTrigEntry* e = member->entry;
        fetch(e, bank);
        intoGroup(bank, e->sample);

        Voice& v = voices[count++];
        v.sound = e->sample;
        v.pan = (layer->flags & SNDTRIG_LAYER_USE_PAN) ? (request->pan & 255) : 0;
        // Pitches are 16.16 factors multiplied together, and a request of 0 counts as 1.0. A set
        // at 0x18000 and a member at 0x8000 give 0xC000, or 0.75.
        const u64 a = pitchOf(set->pitchBase, set->pitchRange);
        const u64 b = pitchOf(member->pitchBase, member->pitchRange);
        const u64 req = request->pitch ? request->pitch : 0x10000;
        u64 pitch = (((a * b) >> 16) * req) >> 16;
        v.pitch = pitch > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(pitch);
        if (layer->range) {
            // Adding 1 lets a full request of 255 keep the member's volume unchanged; a request of
            // 127 with a member at 200 gives 100.
            const u32 maximum = static_cast<u32>(((static_cast<u64>(request->volume & 255) + 1) * member->volume) >> 8);
            // The layer's range is in whole units and is shifted to the 16.16 scale of the
            // request's distance.
            const u32 levels = sndtrig_DistanceLevels(request->distance, static_cast<i64>(layer->range) << 16, maximum,
                                                      member->cap);
            v.volume = levels >> 8;
            v.reverb = levels & 255;
        } else {
            // Without a range the request's volume is used directly; distance, member volume and
            // cap play no part.
            v.volume = request->volume & 255;
            v.reverb = 0;
        }
    }
    for (u32 i = 0; i < count; i++) {
        const Voice& v = voices[i];
        if (!v.sound) break;
        // Too quiet for this bank: the voice is dropped, but the ones after it are still
        // considered.
        if (v.volume < bank->threshold) continue;
        audio_PlaySound(v.sound, v.pan, v.volume, v.reverb, v.pitch);
    }
    return static_cast<int>(count);
}

int sndtrig_PlaySetByName(const char* name, const SoundPlayRequest* request, SndTrigBank* bank) {
    if (!bank || !bank->setHeaderOffset) return 0;
    SndTrigSet* set = sndtrig_FindSet(name, bank);
    return set ? sndtrig_PlaySet(set, request, bank) : 0;
}

// Returns -1 when the play limit is reached, 0 when nothing can be played or it is too quiet, and
// otherwise the result of audio_PlaySound. The request's distance is not used here.
i32 sndtrig_PlayEntry(SndTrigEntry* entry, const SoundPlayRequest* request, SndTrigBank* bank) {
    if (!entry || !request || !bank || !bank->loaded) return 0;
    fetch(entry, bank);
    if (!entry->sample) return 0;
    intoGroup(bank, entry->sample);
    // An entry volume of 0 counts as 255. A request of 200 with an entry at 128 gives 100.
    const u32 volume = ((request->volume & 255) * (entry->volume ? entry->volume : 255u)) >> 8;
    if (volume < bank->threshold) return 0;
    if ((request->flags & SNDTRIG_REQ_DONE_CALLBACK) && request->done) {
        // Stored on the entry and not on the single play, so a later request with a callback
        // replaces it. It is stored before the limit test, so a refused play sets it too.
        entry->done = request->done;
        entry->doneArgument = request->doneArgument;
    }
    // A limit of 0 means unlimited; a request can also opt out by flag.
    if (!(request->flags & SNDTRIG_REQ_NO_LIMIT) && bank->maxPlays &&
        audio_CountPlaying(entry->sample) >= bank->maxPlays)
        return -1;
    return static_cast<i32>(audio_PlaySound(entry->sample, request->pan & 255, volume, 0,
                                            request->pitch ? request->pitch : 0x10000));
}

i32 sndtrig_PlayEntryByName(const char* name, const SoundPlayRequest* request, SndTrigBank* bank) {
    return sndtrig_PlayEntry(sndtrig_FindEntry(name, bank), request, bank);
}

// Entries take precedence: a set with the same name is reached only when no playable entry
// matches.
i32 sndtrig_PlayByName(const char* name, const SoundPlayRequest* request, SndTrigBank* bank) {
    SndTrigEntry* e = sndtrig_FindEntry(name, bank);
    if (e) return sndtrig_PlayEntry(e, request, bank);
    return sndtrig_PlaySet(sndtrig_FindSet(name, bank), request, bank);
}

// Returns -1 when no trigger matches or its index is out of range, and otherwise what the set or
// entry play returned.
i32 sndtrig_PlayTrigger(const SoundTriggerRequest* request, SndTrigBank* bank) {
    if (!request || !bank || !bank->loaded || !bank->triggers) return -1;
    for (u32 i = 0; i < bank->triggerCount; i++) {
        const SndTrigTrigger& t = bank->triggers[i];
        // The three keys must all match, and the first such trigger decides; a later duplicate is
        // never reached.
        if (t.keys[0] != request->keys[0] || t.keys[1] != request->keys[1] || t.keys[2] != request->keys[2]) continue;
        // Any kind other than 0 makes the index a set number; 0 makes it an entry number.
        if (t.kind) {
            if (!bank->sets || t.index >= bank->setCount) return -1;
            return sndtrig_PlaySet(&bank->sets[t.index], &request->request, bank);
        }
        if (!bank->entries || t.index >= bank->entryCount) return -1;
        return sndtrig_PlayEntry(&bank->entries[t.index], &request->request, bank);
    }
    return -1;
}

// Frees the sample whether or not it is playing and does not run the done function. The entry
// itself stays, and its next play fetches the sound again.
void sndtrig_FreeEntry(const char* name, SndTrigBank* bank) {
    SndTrigEntry* e = sndtrig_FindEntry(name, bank);
    if (!e) return;
    if (e->sample) audio_FreeSound(e->sample);
    e->sample = nullptr;
    e->loaded = 0;
}

void sndtrig_SetMaxPlays(u32 count, SndTrigBank* bank) {
    if (bank) bank->maxPlays = count;
}

void sndtrig_SetThreshold(u32 volume, SndTrigBank* bank) {
    if (bank) bank->threshold = volume;
}

// Releases samples with no playing voice, including preloaded ones not yet played; a later play
// loads them again.
void sndtrig_FreeFinished(SndTrigBank* bank) {
    if (!bank || !bank->loaded || !bank->entries) return;
    for (u32 i = 0; i < bank->entryCount; i++) {
        SndTrigEntry& e = bank->entries[i];
        if (!e.loaded || !e.sample || audio_CountPlaying(e.sample)) continue;
        if (e.done) {
            SndTrigDoneFn done = e.done;
            // Cleared before the call so that one request is reported once.
            e.done = nullptr;
            done(e.doneArgument);
        }
        audio_FreeSound(e.sample);
        e.sample = nullptr;
        e.loaded = 0;
    }
}

// Returns the previous value so that a caller can restore it. The condition applies to sets of
// every bank from the next play on.
u32 sndtrig_SetCondition(u32 value) {
    const u32 old = sndtrig_Condition;
    sndtrig_Condition = value;
    return old;
}
