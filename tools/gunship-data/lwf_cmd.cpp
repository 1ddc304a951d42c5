// `lwf pack|dump`: sound trigger banks from a readable text, and back.
//
// Source lines (';' starts a comment; names with blanks in double quotes):
//   bank stored|files          sounds stored in the bank, or files of their own ("1FWL")
//   sound NAME FILE [volume=N] [b32=N]
//        stored: FILE (beside the text) is stored as it is ("-" for an entry of no data);
//        files: FILE is the game's file name of the sound
//   trigger KEY1 KEY2 KEY3 set|entry NAME [w5=N]
//   set NAME [pitch=F] [prange=F] [distance=UNITS] [flags=matchview|N] [w0=N]
//   layer [flags=cockpit,outside,pan,order,shuffle,preload,viewbit,cycling|N] [range=UNITS]
//         [seq=N] [shufflestart=N] [w14=N]
//   member SOUND|#INDEX [pitch=F] [prange=F] [volume=N] [cap=N] [x20=N] [x24=N]
// Pitches are 16.16 ("1.0" or 0x10000). `dump` writes the same text (and the stored
// sounds as files beside it), which packs back to the same bytes.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "audio/sndtrig.h"
#include "core/mem.h"
#include "tools/gunship-data/audio_text.h"
#include "tools/gunship-data/tool.h"

namespace fs = std::filesystem;
using namespace audiotext;

namespace {

// The initial values are what a member line means when it leaves the options out; 0x10000 is a
// pitch of 1.0.
struct SrcMember {
    std::string sound;
    // Used only when byIndex is set; otherwise build looks the sound up by name.
    u32 index = 0;
    bool byIndex = false;
    u32 pitch = 0x10000, range = 0, volume = 255, cap = 255, x20 = 0, x24 = 0;
};
struct SrcLayer {
    // A flags option replaces this default instead of adding to it, because parseFlags starts from
    // zero.
    u32 flags = SNDTRIG_LAYER_COCKPIT | SNDTRIG_LAYER_OUTSIDE, range = 0, seq = 0, shuffle = 0, w14 = 0;
    std::vector<SrcMember> members;
};
struct SrcSet {
    std::string name;
    u32 pitch = 0x10000, range = 0, distance = 1000, flags = 0, w0 = 0;
    std::vector<SrcLayer> layers;
};
struct SrcSound {
    std::string name, file;
    u32 volume = 0, b32 = 0;
    // Stays empty for a bank of separate files and for the file name "-"; build then stores offset
    // and size 0.
    std::string data;
};
// Holds the target by name. build resolves it after the whole text is read, so a trigger line may
// stand before the set or sound it plays.
struct SrcTrigger {
    u32 keys[3];
    bool set;
    std::string name;
    u32 w5 = 0;
};
// The order of the sounds and sets here is their numbering in the bank, which triggers and members
// refer to.
struct SrcBank {
    bool files = false;
    std::vector<SrcSound> sounds;
    std::vector<SrcTrigger> triggers;
    std::vector<SrcSet> sets;
};

struct FlagName {
    const char* name;
    u32 bit;
};
const FlagName kLayerFlags[] = {{"pan", SNDTRIG_LAYER_USE_PAN},       {"cockpit", SNDTRIG_LAYER_COCKPIT},
                                {"outside", SNDTRIG_LAYER_OUTSIDE},   {"order", SNDTRIG_LAYER_ORDER},
                                {"viewbit", SNDTRIG_LAYER_VIEWBIT},   {"preload", SNDTRIG_LAYER_PRELOAD},
                                {"shuffle", SNDTRIG_LAYER_SHUFFLE},   {"cycling", SNDTRIG_LAYER_CYCLING}};

// Joins a comma-separated list of names and numbers into one mask; empty items are skipped. On an
// unknown word it returns false with the bits found so far already in out, so the caller must drop
// the result.
bool parseFlags(const std::string& v, u32* out) {
    *out = 0;
    size_t from = 0;
    // from moves to one past the comma, or one past the end after the last item, which is what
    // ends the loop.
    while (from <= v.size()) {
        size_t comma = v.find(',', from);
        if (comma == std::string::npos) comma = v.size();
        const std::string w = v.substr(from, comma - from);
        from = comma + 1;
        if (w.empty()) continue;
        bool found = false;
        for (const FlagName& f : kLayerFlags)
            if (w == f.name) *out |= f.bit, found = true;
        if (w == "matchview") *out |= SNDTRIG_SET_MATCH_VIEW, found = true;
        u32 n;
        // A number is tried only when no name matched, which lets bits without a name be given
        // directly.
        if (!found && parseU32(w, &n)) *out |= n, found = true;
        if (!found) return false;
    }
    return true;
}

// The reverse of parseFlags: known bits by name in table order, then what is left over as one hex
// number. With no bits at all it still writes a number, so the option never ends up without a
// value.
std::string flagText(u32 flags) {
    std::string s;
    for (const FlagName& f : kLayerFlags)
        if (flags & f.bit) {
            s += (s.empty() ? "" : ",") + std::string(f.name);
            flags &= ~f.bit;
        }
    if (flags || s.empty()) s += (s.empty() ? "" : ",") + hex(flags);
    return s;
}

// Reads the text in one pass, and position carries meaning: a layer goes to the latest set, a
// member to the latest layer, and sound lines are handled by the bank kind known at that point.
// Only syntax, sizes and readable files are checked here; references between names wait for build.
bool readSource(const fs::path& path, SrcBank* b) {
    std::string text;
    if (!tool_ReadHostFile(path, &text)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<Line> lines;
    if (!splitLines(text, path.c_str(), &lines)) return false;
    for (const Line& l : lines) {
        const std::string& k = l.words[0];
        // Prints the message with the line number and returns false, so a caller can report and
        // leave in one statement.
        auto bad = [&](const std::string& why) {
            fprintf(stderr, "gunship-data: %s line %u: %s\n", path.c_str(), l.number, why.c_str());
            return false;
        };
        // The options after the first `fixed` words, each into its field.
        auto options = [&](size_t fixed, std::initializer_list<std::pair<const char*, u32*>> ints,
                           std::initializer_list<std::pair<const char*, u32*>> pitches, u32* flags) {
            // Each word must match a key from one of the lists and parse in that list's form. An
            // unknown key leaves ok false and so ends in the same message as a bad value. A
            // repeated option overwrites the earlier one.
            for (size_t i = fixed; i < l.words.size(); i++) {
                std::string key, val;
                if (!option(l.words[i], &key, &val)) return bad("give key=value: " + l.words[i]);
                bool ok = false;
                for (auto& p : ints)
                    if (key == p.first) ok = parseU32(val, p.second);
                for (auto& p : pitches)
                    if (key == p.first) ok = parseFixed(val, p.second);
                if (flags && key == "flags") ok = parseFlags(val, flags);
                if (!ok) return bad("no such option or a bad value: " + l.words[i]);
            }
            return true;
        };
        if (k == "bank" && l.words.size() == 2 && (l.words[1] == "stored" || l.words[1] == "files")) {
            // Must come before the sound lines, since it decides whether FILE is read now or kept
            // only as a name. Without a bank line the sounds are stored.
            b->files = l.words[1] == "files";
        } else if (k == "sound" && l.words.size() >= 3) {
            SrcSound s;
            s.name = l.words[1];
            s.file = l.words[2];
            // Refusing a length equal to the field size keeps room for the terminating zero.
            if (s.name.size() >= SNDTRIG_NAME_SIZE) return bad("a sound name holds at most 23 characters");
            if (!options(3, {{"volume", &s.volume}, {"b32", &s.b32}}, {}, nullptr)) return false;
            if (!b->files && s.file != "-") {
                // FILE is looked up beside the source text, not in the current directory, so the
                // result does not depend on where the tool is started.
                const fs::path f = path.parent_path() / s.file;
                if (!tool_ReadHostFile(f, &s.data)) return bad("cannot read " + f.string());
            }
            if (b->files && s.file.size() >= SNDTRIG_FILENAME_SIZE) return bad("a file name holds at most 255 characters");
            b->sounds.push_back(s);
        } else if (k == "trigger" && l.words.size() >= 6) {
            SrcTrigger t{};
            // Keys are words 1 to 3 and go into 16-bit fields of the bank, hence the upper limit.
            for (int i = 0; i < 3; i++)
                if (!parseU32(l.words[1 + i], &t.keys[i]) || t.keys[i] > 0xFFFF) return bad("keys are 0-65535");
            if (l.words[4] != "set" && l.words[4] != "entry") return bad("a trigger plays a set or an entry");
            t.set = l.words[4] == "set";
            t.name = l.words[5];
            if (!options(6, {{"w5", &t.w5}}, {}, nullptr)) return false;
            b->triggers.push_back(t);
        } else if (k == "set" && l.words.size() >= 2) {
            SrcSet s;
            s.name = l.words[1];
            if (s.name.size() >= SNDTRIG_NAME_SIZE) return bad("a set name holds at most 23 characters");
            if (!options(2, {{"distance", &s.distance}, {"w0", &s.w0}}, {{"pitch", &s.pitch}, {"prange", &s.range}},
                         &s.flags))
                return false;
            b->sets.push_back(s);
        } else if (k == "layer") {
            if (b->sets.empty()) return bad("a layer belongs to a set");
            SrcLayer y;
            if (!options(1, {{"range", &y.range}, {"seq", &y.seq}, {"shufflestart", &y.shuffle}, {"w14", &y.w14}}, {},
                         &y.flags))
                return false;
            // The set record has a fixed number of layer offsets, so one more layer would have no
            // slot.
            if (b->sets.back().layers.size() == SNDTRIG_LAYERS) return bad("a set has at most 8 layers");
            b->sets.back().layers.push_back(y);
        } else if (k == "member" && l.words.size() >= 2) {
            if (b->sets.empty() || b->sets.back().layers.empty()) return bad("a member belongs to a layer");
            SrcMember m;
            m.sound = l.words[1];
            // A leading # selects the entry by number, as in #12. Whether the bank has such an
            // entry is not checked, so an index that names none can be carried through.
            if (m.sound[0] == '#') {
                if (!parseU32(m.sound.substr(1), &m.index)) return bad("bad entry index");
                m.byIndex = true;
            }
            if (!options(2, {{"volume", &m.volume}, {"cap", &m.cap}, {"x20", &m.x20}, {"x24", &m.x24}},
                         {{"pitch", &m.pitch}, {"prange", &m.range}}, nullptr))
                return false;
            SrcLayer& y = b->sets.back().layers.back();
            if (y.members.size() == SNDTRIG_MEMBERS) return bad("a layer has at most 8 members");
            y.members.push_back(m);
        } else {
            return bad("unknown or bad line");
        }
    }
    return true;
}

// Gives the first sound of that name, or -1 when there is none. lwfDump relies on the first match
// when it decides whether a member can be written by name.
int indexOf(const SrcBank& b, const std::string& name) {
    for (size_t i = 0; i < b.sounds.size(); i++)
        if (b.sounds[i].name == name) return static_cast<int>(i);
    return -1;
}

// Lays the bank out in this order: header, entry table, triggers, set table, layers each followed
// by its members, file names, sound data. Offsets count from the start of the bank. Records whose
// contents depend on later positions are reserved as zeros and replaced once those positions are
// known. When a name is not found it returns false with out half filled.
bool build(const SrcBank& b, const char* source, std::string* out) {
    const u32 E = static_cast<u32>(b.sounds.size()), T = static_cast<u32>(b.triggers.size()),
              S = static_cast<u32>(b.sets.size());
    std::string& f = *out;
    f.clear();
    // The header is six 32-bit values. The last two, at bytes 16 and 20, are the offsets of the
    // set header and the file name table; they stay 0 unless those parts are written.
    put32(f, SNDTRIG_HEADER_SIZE);
    put32(f, b.files ? SNDTRIG_MAGIC_FILES : 0x4C575346);  // "FSWL": stored sounds
    put32(f, E);
    put32(f, T);
    put32(f, 0);
    put32(f, 0);
    // Remembers where the entry table starts, because its records are filled in at the very end.
    const size_t entries = f.size();
    f.resize(f.size() + static_cast<size_t>(E) * SNDTRIG_ENTRY_SIZE, '\0');
    for (const SrcTrigger& t : b.triggers) {
        // A trigger record is six 16-bit values: three keys, the kind, the index and w5, 12 bytes
        // in all.
        for (u32 k : t.keys) put16(f, k);
        put16(f, t.set ? 1 : 0);
        int index = -1;
        if (t.set) {
            for (size_t i = 0; i < b.sets.size(); i++)
                if (b.sets[i].name == t.name) index = static_cast<int>(i);
        } else {
            index = indexOf(b, t.name);
        }
        if (index < 0) {
            fprintf(stderr, "gunship-data: %s: the trigger names no %s %s\n", source, t.set ? "set" : "sound",
                    t.name.c_str());
            return false;
        }
        put16(f, static_cast<u32>(index));
        put16(f, t.w5);
    }
    if (S) {
        // Points the main header at the set header, which starts at the current end of the bank.
        set32(f, 16, static_cast<u32>(f.size()));
        put32(f, SNDTRIG_SETHEADER_SIZE);
        put32(f, S);
        // The offset of the set table, which begins right behind this field. With the set header
        // at 100, this field sits at 108 and gives 112.
        put32(f, static_cast<u32>(f.size() + 4));
        const size_t sets = f.size();
        f.resize(f.size() + static_cast<size_t>(S) * SNDTRIG_SET_SIZE, '\0');
        for (u32 s = 0; s < S; s++) {
            const SrcSet& set = b.sets[s];
            // The set record is built apart from the bank, because the layers and members it
            // points to are appended to f meanwhile.
            std::string r;
            put32(r, set.w0);
            putName(r, set.name, SNDTRIG_NAME_SIZE);
            put32(r, set.pitch);
            put32(r, set.range);
            put32(r, static_cast<u32>(set.layers.size()));
            std::vector<u32> layerAt;
            for (const SrcLayer& y : set.layers) {
                // Taken before the layer is appended, so it is the position of its first byte.
                layerAt.push_back(static_cast<u32>(f.size()));
                std::string lr;
                put16(lr, static_cast<u32>(y.members.size()));
                put16(lr, y.seq);
                put32(lr, y.range);
                put32(lr, y.flags);
                put16(lr, y.shuffle);
                put16(lr, y.w14);
                // The members follow their layer directly. The layer is not yet in f, so its size
                // is added by hand and must equal the length of lr. With a 48-byte layer at 200
                // and 28-byte members, the first two stand at 248 and 276.
                const size_t memberBase = f.size() + SNDTRIG_LAYER_SIZE;
                // Every layer record carries the full row of member offsets; unused slots are 0.
                for (u32 m = 0; m < SNDTRIG_MEMBERS; m++)
                    put32(lr, m < y.members.size() ? static_cast<u32>(memberBase + m * SNDTRIG_MEMBER_SIZE) : 0);
                f += lr;
                for (const SrcMember& m : y.members) {
                    // An index given with # is written as it stands. One above 0x7FFFFFFF turns
                    // negative and is refused like a missing name.
                    int index = m.byIndex ? static_cast<int>(m.index) : indexOf(b, m.sound);
                    if (index < 0) {
                        fprintf(stderr, "gunship-data: %s: set %s names no sound %s\n", source, set.name.c_str(),
                                m.sound.c_str());
                        return false;
                    }
                    put32(f, static_cast<u32>(index));
                    put32(f, m.pitch);
                    put32(f, m.range);
                    put32(f, m.volume);
                    put32(f, m.cap);
                    put32(f, m.x20);
                    put32(f, m.x24);
                }
            }
            for (u32 l = 0; l < SNDTRIG_LAYERS; l++) put32(r, l < layerAt.size() ? layerAt[l] : 0);
            put32(r, set.distance);
            put32(r, set.flags);
            // r must be exactly SNDTRIG_SET_SIZE long. Any other length would shift everything
            // behind it and spoil the offsets already written.
            f.replace(sets + static_cast<size_t>(s) * SNDTRIG_SET_SIZE, SNDTRIG_SET_SIZE, r);
        }
    }
    if (b.files) {
        // One fixed-size name per sound, in entry order, so the entry's number also finds its file
        // name.
        set32(f, 20, static_cast<u32>(f.size()));
        for (const SrcSound& s : b.sounds) putName(f, s.file, SNDTRIG_FILENAME_SIZE);
    }
    // Runs last, since an entry can state its data offset only when the data is placed. For a bank
    // of separate files it writes no data and leaves offset and size at 0.
    for (u32 i = 0; i < E; i++) {
        const SrcSound& s = b.sounds[i];
        std::string r;
        putName(r, s.name, SNDTRIG_NAME_SIZE);
        u32 offset = 0, size = 0;
        if (!b.files && !s.data.empty()) {
            // Each stored sound starts at a multiple of 4; the padding comes before the offset is
            // taken and is not part of the size.
            align(f, 4);
            offset = static_cast<u32>(f.size());
            size = static_cast<u32>(s.data.size());
            f += s.data;
        }
        put32(r, offset);
        put32(r, size);
        put8(r, s.b32);
        put8(r, s.volume);
        // Fills the record up to its full size, so that the replacement below moves nothing in the
        // bank.
        r.resize(SNDTRIG_ENTRY_SIZE, '\0');
        f.replace(entries + static_cast<size_t>(i) * SNDTRIG_ENTRY_SIZE, SNDTRIG_ENTRY_SIZE, r);
    }
    return true;
}

// The output is written only after reading and building have both succeeded, so a faulty source
// leaves an existing bank untouched.
int lwfPack(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: gunship-data lwf pack SOURCE.txt OUT.lwf\n");
        return 2;
    }
    SrcBank b;
    std::string bytes;
    if (!readSource(argv[2], &b) || !build(b, argv[2], &bytes)) return 1;
    return writeFile(argv[3], bytes) ? 0 : 1;
}

// Makes a file name from a sound name: characters other than letters, digits, _ and - become _,
// and the extension follows the first four bytes of the data. used counts the names handed out, so
// a second shot.wav becomes shot_2.wav.
std::string soundFileName(const std::string& name, const u8* data, u32 size, std::map<std::string, int>* used) {
    std::string base;
    for (char c : name) base += isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' ? c : '_';
    if (base.empty()) base = "sound";
    const char* ext = size >= 4 && !memcmp(data, "RIFF", 4)   ? ".wav"
                      : size >= 4 && !memcmp(data, "AUD1", 4) ? ".aud"
                      : size >= 4 && !memcmp(data, "SAMP", 4) ? ".samp"
                                                              : ".bin";
    std::string file = base + ext;
    // The count is kept per name with extension, so shot.wav and shot.aud do not disturb each
    // other.
    int& n = (*used)[file];
    if (n++) file = base + "_" + std::to_string(n) + ext;
    return file;
}

// Builds the whole text in memory first and only then writes it, to the folder when one is given
// and otherwise to stdout. Without a folder the stored sounds are named in the text but not saved.
int lwfDump(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: gunship-data lwf dump BANK.lwf [OUT_DIR]   (OUT_DIR: the text and the stored sounds)\n");
        return 2;
    }
    std::string bytes;
    if (!tool_ReadHostFile(argv[2], &bytes)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", argv[2]);
        return 1;
    }
    // The arenas are started before the game's reader is called on the bank.
    if (!tool_StartArenas(0x4000000, 0x100000, 0x100000)) return 1;
    static SndTrigBank bank;
    const u8* raw = reinterpret_cast<const u8*>(bytes.data());
    // The game's own reader decides what the bank holds; the bytes it does not keep come
    // from the file.
    if (!sndtrig_LoadBankImage(raw, static_cast<u32>(bytes.size()), argv[2], &bank, SNDTRIG_NO_GROUP)) {
        fprintf(stderr, "gunship-data: %s: not a sound trigger bank the game reads\n", argv[2]);
        return 1;
    }
    std::string t = "; " + fs::path(argv[2]).filename().string() + "\n";
    t += std::string("bank ") + (bank.separateFiles ? "files" : "stored") + "\n";
    std::map<std::string, int> used;
    std::vector<std::pair<std::string, std::string>> files;
    for (u32 i = 0; i < bank.entryCount; i++) {
        const SndTrigEntry& e = bank.entries[i];
        std::string file = "-";
        if (bank.separateFiles) {
            // A missing file name becomes an empty quoted word, so the line keeps its number of
            // words.
            file = e.fileName ? e.fileName : "";
        } else if (e.dataSize) {
            file = soundFileName(e.name, raw + e.dataOffset, e.dataSize, &used);
            // Taken from the bytes of the bank file itself, so the sound comes out exactly as it
            // was stored.
            files.push_back({file, bytes.substr(e.dataOffset, e.dataSize)});
        }
        t += "sound " + quote(e.name) + " " + quote(file);
        // Options that are 0 are left out here and below where 0 is also the default of the source
        // form, which keeps the text short and still packs to the same value.
        if (e.volume) t += " volume=" + std::to_string(e.volume);
        if (e.unused) t += " b32=" + std::to_string(e.unused);
        t += "\n";
    }
    for (u32 i = 0; i < bank.triggerCount; i++) {
        const SndTrigTrigger& g = bank.triggers[i];
        const bool set = g.kind != 0;
        // An index beyond its table is shown as ? instead of being looked up.
        std::string name = set ? (g.index < bank.setCount ? bank.sets[g.index].name : "?")
                               : (g.index < bank.entryCount ? bank.entries[g.index].name : "?");
        t += "trigger " + std::to_string(g.keys[0]) + " " + std::to_string(g.keys[1]) + " " + std::to_string(g.keys[2]) +
             (set ? " set " : " entry ") + quote(name);
        if (g.unused) t += " w5=" + std::to_string(g.unused);
        t += "\n";
    }
    for (u32 s = 0; s < bank.setCount; s++) {
        const SndTrigSet& set = bank.sets[s];
        // Pitches are written as raw hex values, so no rounding can change them on the way back.
        t += "set " + quote(set.name) + " pitch=" + hex(set.pitchBase) + " prange=" + hex(set.pitchRange) +
             " distance=" + std::to_string(set.maxDistance);
        if (set.flags) t += " flags=" + hex(set.flags);
        if (set.unused) t += " w0=" + hex(set.unused);
        t += "\n";
        for (u32 l = 0; l < SNDTRIG_LAYERS && l < set.layerCount; l++) {
            const SndTrigLayer& y = *set.layers[l];
            // Flags are always written, even when 0, because a layer line without them would get
            // the cockpit and outside default.
            t += "  layer flags=" + flagText(y.flags) + " range=" + std::to_string(y.range);
            if (y.sequence) t += " seq=" + std::to_string(y.sequence);
            if (y.shuffleStart) t += " shufflestart=" + std::to_string(y.shuffleStart);
            // layerOffsets holds positions in the bank file, and w14 is the 16-bit value 14 bytes
            // into the layer record that build writes.
            const u32 w14 = rd16(raw + set.layerOffsets[l] + 14);
            if (w14) t += " w14=" + std::to_string(w14);
            t += "\n";
            for (u32 m = 0; m < SNDTRIG_MEMBERS && m < y.memberCount; m++) {
                const SndTrigMember& mb = *y.members[m];
                const u8* mr = raw + y.memberOffsets[m];
                // By name, unless the name is not the first of its kind or the index names no entry.
                bool named = mb.entryIndex < bank.entryCount;
                // Packing resolves a name to its first entry. If entries 2 and 5 share a name, a
                // member of entry 5 must be written as #5 or it would come back as 2.
                for (u32 k = 0; named && k < mb.entryIndex; k++)
                    if (!strcmp(bank.entries[k].name, bank.entries[mb.entryIndex].name)) named = false;
                // A name that starts with # would be read back as an index, so such a sound is
                // given by number too.
                if (named && bank.entries[mb.entryIndex].name[0] == '#') named = false;
                t += "    member " + (named ? quote(bank.entries[mb.entryIndex].name) : "#" + std::to_string(mb.entryIndex));
                t += " pitch=" + hex(mb.pitchBase) + " prange=" + hex(mb.pitchRange) +
                     " volume=" + std::to_string(mb.volume) + " cap=" + std::to_string(mb.cap);
                // x20 and x24 are named after their byte positions in the member record and are
                // read from the file's bytes at mr.
                if (rd32(mr + 20)) t += " x20=" + hex(rd32(mr + 20));
                if (rd32(mr + 24)) t += " x24=" + hex(rd32(mr + 24));
                t += "\n";
            }
        }
    }
    // A file that cannot be written sets the status to 1 but does not stop the loop, so the
    // remaining sounds and the text are still tried.
    int status = 0;
    if (argc == 4) {
        const fs::path dir = argv[3];
        std::error_code ec;
        fs::create_directories(dir, ec);
        for (const auto& f : files)
            if (!writeFile(dir / f.first, f.second)) status = 1;
        if (!writeFile(dir / (fs::path(argv[2]).stem().string() + ".txt"), t)) status = 1;
    } else {
        fputs(t.c_str(), stdout);
    }
    sndtrig_FreeBank(&bank);
    return status;
}

}  // namespace

// Does the work of lwf pack for other build steps: it returns the bytes instead of writing a file,
// and a false result has already been reported to stderr.
bool tool_LwfBuild(const fs::path& source, std::string* bytes) {
    SrcBank b;
    return readSource(source, &b) && build(b, source.c_str(), bytes);
}

// An unknown action falls through to the usage line and gives 2, as do the actions themselves on a
// wrong number of arguments.
int tool_Lwf(int argc, char** argv) {
    if (argc >= 2) {
        if (!strcmp(argv[1], "pack")) return lwfPack(argc, argv);
        if (!strcmp(argv[1], "dump")) return lwfDump(argc, argv);
    }
    fprintf(stderr, "usage: gunship-data lwf pack SOURCE.txt OUT.lwf | lwf dump BANK.lwf [OUT_DIR]\n");
    return 2;
}
