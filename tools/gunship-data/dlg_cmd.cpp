// `dlg pack|dump|run`: mission dialogue files from a readable text, shown as that text
// again, and run tick by tick as the game runs them.
//
// Source lines (';' starts a comment):
//   iddef NAME                  an id definition (32 bytes; the game loads them unused)
//   dialogue NAME [w0=N]        a conversation; its name at most 7 characters, as the
//                               network message carries it
//   line ENTRY SUBTITLE [pause=TENTHS] [b52=N] [u56=N] [u60=N] [u64=N] [w0=N]
//        ENTRY: the sound entry of the dialogue's bank; SUBTITLE: the text key, its
//        number after the last '_' naming the fallback text
// `dump` writes the same text, which packs back to the same bytes.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/dlg.h"
#include "audio/dsound.h"
#include "audio/mixer.h"
#include "audio/sound.h"
#include "core/mem.h"
#include "core/text.h"
#include "shell/config.h"
#include "shell/gamesetup.h"
#include "shell/shell_hooks.h"
#include "tools/gunship-data/audio_text.h"
#include "tools/gunship-data/tool.h"

namespace fs = std::filesystem;
using namespace audiotext;

namespace {

// One "line" statement. Numbers are held as u32 while parsing, even those stored as bytes, so that
// readSource can range-check them before build narrows them. Zero is the value of an option left
// out.
struct SrcLine {
    std::string entry, subtitle;
    u32 pause = 0, b52 = 0, u56 = 0, u60 = 0, u64 = 0, w0 = 0;
};
// A conversation with its lines in source order, which is also the order build writes them in.
struct SrcDialogue {
    std::string name;
    u32 w0 = 0;
    std::vector<SrcLine> lines;
};

// Appends to both lists as it goes and stops at the first bad line, so after false they can hold
// part of the source. Every entry of lines needs at least one word, since w[0] is read without a
// test.
bool readSource(const fs::path& path, std::vector<std::string>* iddefs, std::vector<SrcDialogue>* dialogues) {
    std::string text;
    if (!tool_ReadHostFile(path, &text)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<Line> lines;
    if (!splitLines(text, path.c_str(), &lines)) return false;
    for (const Line& l : lines) {
        // Prints the reason with the file and line number and returns false, so a caller can
        // report and leave in one statement.
        auto bad = [&](const std::string& why) {
            fprintf(stderr, "gunship-data: %s line %u: %s\n", path.c_str(), l.number, why.c_str());
            return false;
        };
        const std::vector<std::string>& w = l.words;
        // Parses the words from index from onward as KEY=VALUE into the listed fields. A word
        // without that form, an unlisted key or a number that does not parse is an error; a
        // repeated key keeps its last value.
        auto options = [&](size_t from, std::initializer_list<std::pair<const char*, u32*>> fields) {
            for (size_t i = from; i < w.size(); i++) {
                std::string key, val;
                bool ok = option(w[i], &key, &val);
                bool found = false;
                for (auto& f : fields)
                    if (ok && key == f.first) found = parseU32(val, f.second);
                if (!found) return bad("bad option " + w[i]);
            }
            return true;
        };
        if (w[0] == "iddef" && w.size() == 2) {
            // The field is 32 bytes and the text must stay below that, which leaves a byte for the
            // terminator.
            if (w[1].size() >= DLG_IDDEF_SIZE) return bad("an id definition holds at most 31 characters");
            iddefs->push_back(w[1]);
        } else if (w[0] == "dialogue" && w.size() >= 2) {
            SrcDialogue d;
            d.name = w[1];
            if (d.name.size() > DLG_NET_NAME)
                return bad("a dialogue name holds at most 7 characters: the network passes no more");
            if (!options(2, {{"w0", &d.w0}})) return false;
            dialogues->push_back(d);
        } else if (w[0] == "line" && w.size() >= 3) {
            // Lines attach to the most recent dialogue, so back() below needs at least one to
            // exist.
            if (dialogues->empty()) return bad("a line belongs to a dialogue");
            SrcLine ln;
            ln.entry = w[1];
            ln.subtitle = w[2];
            if (ln.entry.size() >= DLG_NAME_SIZE || ln.subtitle.size() >= DLG_NAME_SIZE)
                return bad("entry names and subtitle keys hold at most 23 characters");
            if (!options(3, {{"pause", &ln.pause}, {"b52", &ln.b52}, {"u56", &ln.u56}, {"u60", &ln.u60},
                             {"u64", &ln.u64}, {"w0", &ln.w0}}))
                return false;
            // Each is written with put8, which has room for 0 to 255 only; a pause can thus be at
            // most 25.5 seconds.
            if (ln.pause > 255 || ln.b52 > 255) return bad("pause and b52 are bytes");
            dialogues->back().lines.push_back(ln);
        } else {
            return bad("unknown or bad line");
        }
    }
    return true;
}

// Lays the file out as header, id definitions, then each dialogue directly followed by its lines.
// Only the two tables have offsets in the header; dialogues have none, so a reader has to step
// over each one by its line count.
std::string build(const std::vector<std::string>& iddefs, const std::vector<SrcDialogue>& dialogues) {
    std::string f = "DLG0";
    put32(f, 0);
    put32(f, 0);
    put32(f, static_cast<u32>(iddefs.size()));
    put32(f, DLG_HEADER_SIZE);
    put32(f, static_cast<u32>(dialogues.size()));
    // Offset of the first dialogue, just past the id definitions. With two definitions of 32 bytes
    // it is DLG_HEADER_SIZE + 64.
    put32(f, DLG_HEADER_SIZE + DLG_IDDEF_SIZE * static_cast<u32>(iddefs.size()));
    for (const std::string& i : iddefs) putName(f, i, DLG_IDDEF_SIZE);
    for (const SrcDialogue& d : dialogues) {
        put32(f, d.w0);
        putName(f, d.name, DLG_NAME_SIZE);
        put32(f, static_cast<u32>(d.lines.size()));
        // Brings the dialogue record to 52 bytes: 4 for w0, 24 for the name, 4 for the line count
        // and these 20 zeros.
        f.append(20, '\0');
        for (const SrcLine& l : d.lines) {
            put32(f, l.w0);
            putName(f, l.entry, DLG_NAME_SIZE);
            putName(f, l.subtitle, DLG_NAME_SIZE);
            // The names of the numeric options are byte offsets in the line record: w0 and two
            // 24-byte names fill 0 to 51, b52 sits at 52, pause at 53, two zero bytes follow, then
            // u56, u60 and u64. A line takes 68 bytes.
            put8(f, l.b52);
            put8(f, l.pause);
            put16(f, 0);
            put32(f, l.u56);
            put32(f, l.u60);
            put32(f, l.u64);
        }
    }
    return f;
}

int dlgPack(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: gunship-data dlg pack SOURCE.txt OUT.dbf\n");
        return 2;
    }
    std::string bytes;
    if (!tool_DlgBuild(argv[2], &bytes)) return 1;
    return writeFile(argv[3], bytes) ? 0 : 1;
}

// Builds the whole text in memory from the loaded Dlg state, then writes it to the file or stdout.
int dlgDump(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: gunship-data dlg dump FILE.dbf [OUT.txt]\n");
        return 2;
    }
    std::string bytes;
    if (!tool_ReadHostFile(argv[2], &bytes)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", argv[2]);
        return 1;
    }
    if (!tool_StartArenas(0x1000000, 0x100000, 0x100000)) return 1;
    // The game's reader takes the file; the dump shows what it kept.
    if (!dlg_LoadImage(reinterpret_cast<const u8*>(bytes.data()), static_cast<u32>(bytes.size()), "")) {
        fprintf(stderr, "gunship-data: %s: not a dialogue file the game reads\n", argv[2]);
        return 1;
    }
    std::string t = "; " + fs::path(argv[2]).filename().string() + "\n";
    for (u32 i = 0; i < Dlg.idDefCount; i++) {
        // One byte longer than the field and zeroed, so a definition that fills all 32 bytes still
        // ends in a terminator.
        char name[DLG_IDDEF_SIZE + 1] = {};
        memcpy(name, Dlg.idDefs + DLG_IDDEF_SIZE * i, DLG_IDDEF_SIZE);
        t += "iddef " + quote(name) + "\n";
    }
    for (DlgNode* n = Dlg.dialogues; n; n = n->next) {
        const DlgDialogue& d = *n->dialogue;
        t += "dialogue " + quote(d.name) + (d.unused0 ? " w0=" + hex(d.unused0) : "") + "\n";
        for (u32 i = 0; i < d.lineCount; i++) {
            const DlgLine& l = d.lines[i];
            // pause is written even when it is 0. The other numbers appear only when nonzero,
            // which loses nothing because a missing option reads back as 0.
            t += "  line " + quote(l.entry) + " " + quote(l.subtitle) + " pause=" + std::to_string(l.pause);
            if (l.value52) t += " b52=" + std::to_string(l.value52);
            if (l.value56) t += " u56=" + hex(l.value56);
            if (l.value60) t += " u60=" + hex(l.value60);
            if (l.value64) t += " u64=" + hex(l.value64);
            if (l.unused0) t += " w0=" + hex(l.unused0);
            t += "\n";
        }
    }
    // The text already holds copies of every name, so the dialogue data can go before the output
    // is written.
    dlg_Unload();
    if (argc == 4) return writeFile(argv[3], t) ? 0 : 1;
    fputs(t.c_str(), stdout);
    return 0;
}

// Current tick of dlgRun. The two hooks below get no time from their caller, so they read it here.
u32 g_tick;

// Passes the request on to the sound code and returns its result unchanged, so tracing does not
// alter how the conversation plays.
int traceRequest(DlgPlayParams* p) {
    const int r = sound_DialogueRequest(p);
    if (!r) printf("tick %u: speech volume 0: the line is not played\n", g_tick);
    return r;
}

void traceSubtitle(const char* text) { printf("tick %u:   subtitle \"%s\"\n", g_tick, text); }

int dlgRun(int argc, char** argv) {
    const char* file = nullptr;
    const char* strings = nullptr;
    std::vector<std::string> starts;
    u32 ticks = 0, speech = 192;
    for (int i = 2; i < argc; i++) {
        const std::string a = argv[i];
        // Advances the loop's own index, so the value is not read again as an option. A missing
        // value comes back as an empty string.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--strings") strings = next();
        else if (a == "--start") starts.push_back(next());
        else if (a == "--ticks") parseU32(next(), &ticks);
        else if (a == "--speech") parseU32(next(), &speech);
        else if (!file) file = argv[i];
    }
    if (!file) {
        fprintf(stderr,
                "usage: gunship-data dlg run FILE.dbf [--start NAME]... [--strings MISSION.bin] [--ticks N] [--speech 0-255]\n"
                "  plays the conversations tick by tick (62 a second) through the mixer, with the bank beside the\n"
                "  file, printing each line, its ticks and its subtitle (NAME defaults to every dialogue)\n");
        return 2;
    }
    if (!tool_StartArenas(0x4000000, 0x100000, 0x100000)) return 1;
    // Runs without a sound device. The mixer is instead driven by the mixer_FillBuffer call in the
    // tick loop.
    Dsound.mode = DSOUND_MODE_NONE;
    mixer_Init();
    if (strings) {
        std::string bytes;
        GameSetup.missionTextTable = text_LoadResourceNoGroup(strings);
        // A missing string table is only reported; the run goes on without it.
        if (!GameSetup.missionTextTable) fprintf(stderr, "gunship-data: %s: no string table\n", strings);
    }
    if (!dlg_Load(file)) {
        fprintf(stderr, "gunship-data: %s: not a dialogue file the game reads\n", file);
        return 1;
    }
    printf("%s: %u dialogues, bank %s\n", file, Dlg.dialogueCount, Dlg.bank.loaded ? Dlg.bank.fileName : "(none)");
    GameSettings.dialogueLevel = static_cast<i32>(speech > 255 ? 255 : speech);
    // The tick rate and both hooks are in place before the first dlg_Start, so the trace covers
    // the run from its first tick.
    dlg_SetTickRate(SOUND_TICK_RATE);
    dlg_SetRequestHook(traceRequest);
    dlg_SetSubtitleHook(traceSubtitle);
    if (starts.empty())
        for (DlgNode* n = Dlg.dialogues; n; n = n->next) starts.push_back(n->dialogue->name);
    // All the named conversations start at tick 0 and run side by side. One that does not start is
    // reported and the others carry on.
    for (const std::string& s : starts)
        if (!dlg_Start(s.c_str())) printf("tick 0: %s does not start\n", s.c_str());
    // Room for one tick of sound, two i16 samples to a frame, with one frame to spare. The
    // contents are never read; each tick overwrites them.
    std::vector<i16> frames(2 * (MIXER_RATE / SOUND_TICK_RATE + 1));
    // Without --ticks, or with 0, the run stops after 37200 ticks, which is ten minutes at 62
    // ticks a second.
    const u32 limit = ticks ? ticks : 62 * 600;
    for (g_tick = 0; g_tick < limit && Dlg.runningCount; g_tick++) {
        // Which slot plays a line this tick, before the update moves it on.
        for (u32 i = 0; i < Dlg.runningCount; i++) {
            const DlgRunningSlot& s = Dlg.running[i];
            // A countdown of 0 means the line is due on this tick. The second test keeps the index
            // inside the dialogue when its last line has already been played.
            if (s.countdown == 0 && s.line < s.dialogue->lineCount) {
                const DlgLine& l = s.dialogue->lines[s.line];
                u8* sound = sndtrig_GetEntrySample(l.entry, &Dlg.bank);
                // The length is worked out from two 32-bit values at bytes 4 and 8 of the sample.
                // An entry the bank does not have counts as DLG_MISSING_TICKS.
                const u32 d = sound ? dlg_DurationOf(audiotext::rd32(sound + 4), audiotext::rd32(sound + 8), Dlg.tickRate)
                                    : DLG_MISSING_TICKS;
                // The last figure is the wait before the next line: the pause in tenths turned
                // into ticks, plus the line's length, or 0 after the last line. At 62 ticks a
                // second, a pause of 5 and a 100-tick line give 5 * 62 / 10 + 100 = 131.
                // Multiplying first matters, as 62 / 10 alone would round down to 6.
                printf("tick %u: %s line %u %s: %u ticks, then %u\n", g_tick, s.dialogue->name, s.line, l.entry, d,
                       s.line + 1 < s.dialogue->lineCount ? l.pause * Dlg.tickRate / 10 + d : 0);
            }
        }
        dlg_Update(1);
        // Takes one tick's worth of sound, at 4 bytes a frame, so the mixer moves forward in step
        // with the conversations.
        mixer_FillBuffer(frames.data(), 4 * (MIXER_RATE / SOUND_TICK_RATE));
    }
    // Conversations still counted as running here mean that the tick limit ended the loop.
    printf("tick %u: %s\n", g_tick, Dlg.runningCount ? "stopped, still running" : "every conversation has ended");
    dlg_Unload();
    mixer_StopAll();
    return 0;
}

}  // namespace

// Turns a source file into the packed bytes without writing anything; dlgPack adds the output
// file. On failure bytes is left untouched, because it is assigned only after the whole source has
// parsed.
bool tool_DlgBuild(const fs::path& source, std::string* bytes) {
    std::vector<std::string> iddefs;
    std::vector<SrcDialogue> dialogues;
    if (!readSource(source, &iddefs, &dialogues)) return false;
    *bytes = build(iddefs, dialogues);
    return true;
}

int tool_Dlg(int argc, char** argv) {
    if (argc >= 2) {
        if (!strcmp(argv[1], "pack")) return dlgPack(argc, argv);
        if (!strcmp(argv[1], "dump")) return dlgDump(argc, argv);
        if (!strcmp(argv[1], "run")) return dlgRun(argc, argv);
    }
    fprintf(stderr, "usage: gunship-data dlg pack SOURCE.txt OUT.dbf | dlg dump FILE.dbf [OUT.txt] | dlg run FILE.dbf ...\n");
    return 2;
}
