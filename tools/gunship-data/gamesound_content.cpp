// Content build step of the game's sound: the sounds of content/audio/synth/ made from
// their recipes, the radio lines of the demo dialogue spoken by espeak-ng, and from them
// the trigger banks, loop.def with its loops, the music stream and its script, and the
// demo mission's dialogue with its bank (its subtitles are the "Mission Dialog" texts of
// content/text/demo.txt).
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "tools/gunship-data/audio_text.h"
#include "tools/gunship-data/tool.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace audiotext;

namespace {

bool fail(const std::string& why) {
    fprintf(stderr, "gunship-data: %s\n", why.c_str());
    return false;
}

std::string crlf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

bool copyTo(const fs::path& from, const fs::path& to) {
    std::string bytes;
    if (!tool_ReadHostFile(from, &bytes)) return fail("cannot read " + from.string());
    return writeFile(to, bytes);
}

// Runs a program with its arguments (no shell between); true when it ends with 0.
bool run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A spoken line made into radio speech: band-limited, a little driven, with the hiss of
// the set and the squelch after the transmission, at 22050 Hz.
bool radio(const std::string& wav, u32 seed, std::string* out) {
    u32 rate = 0, channels = 0;
    std::vector<i16> in;
    if (!readWave16(wav, &rate, &channels, &in) || rate == 0) return false;
    std::vector<double> x;
    for (size_t i = 0; i + channels <= in.size(); i += channels) x.push_back(in[i] / 32768.0);
    if (rate != 22050) {
        std::vector<double> r;
        const double step = double(rate) / 22050;
        for (double p = 0; p + 1 < x.size(); p += step) {
            const size_t i = static_cast<size_t>(p);
            r.push_back(x[i] + (x[i + 1] - x[i]) * (p - i));
        }
        x.swap(r);
    }
    // Leading and trailing silence of the speech go; a short key-up lead stays.
    size_t first = 0, last = x.size();
    while (first < last && std::fabs(x[first]) < 0.01) ++first;
    while (last > first && std::fabs(x[last - 1]) < 0.01) --last;
    std::vector<double> v(1500, 0.0);
    v.insert(v.end(), x.begin() + static_cast<long>(first), x.begin() + static_cast<long>(last));
    v.resize(v.size() + 2200, 0.0);
    const double a1 = 1 - std::exp(-2 * M_PI * 3000 / 22050.0), a2 = 1 - std::exp(-2 * M_PI * 350 / 22050.0);
    double l1 = 0, l2 = 0, h1 = 0, h2 = 0, peak = 1e-9;
    u32 s = seed | 1;
    auto noise = [&] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return (s & 0xFFFF) / 32768.0 - 1.0;
    };
    const size_t squelch = v.size() - 2000;
    for (size_t i = 0; i < v.size(); i++) {
        double y = v[i] * 3.0;
        y = std::tanh(y) * 0.8;
        // The set's hiss, and its burst when the key is let go.
        y += noise() * (i >= squelch && i < squelch + 1300 ? 0.35 * (1.0 - (i - squelch) / 1300.0) : 0.012);
        l1 += a1 * (y - l1);
        l2 += a1 * (l1 - l2);
        h1 += a2 * (l2 - h1);
        const double b = l2 - h1;
        h2 += a2 * (b - h2);
        v[i] = b - h2;
        peak = std::max(peak, std::fabs(v[i]));
    }
    std::string data;
    for (double y : v) put16(data, static_cast<u16>(static_cast<i16>(std::lround(y / peak * 0.7 * 32767))));
    std::string& w = *out;
    w = "RIFF";
    put32(w, static_cast<u32>(36 + data.size()));
    w += "WAVEfmt ";
    put32(w, 16);
    put16(w, 1);
    put16(w, 1);
    put32(w, 22050);
    put32(w, 44100);
    put16(w, 2);
    put16(w, 16);
    w += "data";
    put32(w, static_cast<u32>(data.size()));
    w += data;
    return true;
}

struct Spoken {
    std::string entry, subtitle, speaker, voice, words;
    u32 pause = 0;
};

bool buildDialogue(const fs::path& src, const fs::path& work, const fs::path& stage) {
    const fs::path lines = src / "demo_lines.txt";
    std::string text;
    if (!tool_ReadHostFile(lines, &text)) return fail("cannot read " + lines.string());
    std::vector<Line> parsed;
    if (!splitLines(text, lines.c_str(), &parsed)) return false;
    std::string dlgSource = "; made from demo_lines.txt\n", bankSource = "bank stored\n";
    std::vector<Spoken> spoken;
    for (const Line& l : parsed) {
        if (l.words[0] == "dialogue" && l.words.size() == 2) {
            dlgSource += "dialogue " + l.words[1] + "\n";
            continue;
        }
        if (l.words[0] != "line" || l.words.size() != 7 || l.words[3].rfind("pause=", 0) != 0)
            return fail(lines.string() + " line " + std::to_string(l.number) +
                        ": give line ENTRY SUBTITLE pause=N SPEAKER VOICE \"words\"");
        Spoken s{l.words[1], l.words[2], l.words[4], l.words[5], l.words[6], 0};
        if (!parseU32(l.words[3].substr(6), &s.pause)) return fail(lines.string() + ": bad pause");
        dlgSource += "line " + s.entry + " " + s.subtitle + " pause=" + std::to_string(s.pause) + "\n";
        bankSource += "sound " + s.entry + " " + s.entry + ".wav\n";
        spoken.push_back(s);
    }
    for (size_t i = 0; i < spoken.size(); i++) {
        const Spoken& s = spoken[i];
        const fs::path raw = work / (s.entry + ".speech.wav");
        if (!run({"espeak-ng", "-v", s.voice, "-s", "170", "-w", raw.string(), s.words}))
            return fail("espeak-ng could not speak " + s.entry + " (scripts/deps.sh installs espeak-ng)");
        std::string bytes, wav;
        if (!tool_ReadHostFile(raw, &bytes) || !radio(bytes, static_cast<u32>(i * 7919 + 17), &wav))
            return fail("espeak-ng gave no WAVE for " + s.entry);
        if (!writeFile(work / (s.entry + ".wav"), wav)) return false;
    }
    std::string bank, dbf;
    if (!writeFile(work / "demo.lwf.txt", bankSource) || !tool_LwfBuild(work / "demo.lwf.txt", &bank)) return false;
    if (!writeFile(work / "demo.dlg.txt", dlgSource) || !tool_DlgBuild(work / "demo.dlg.txt", &dbf)) return false;
    if (!writeFile(stage / "demo.lwf", bank) || !writeFile(stage / "demo.dbf", dbf)) return false;
    return true;
}

// The game file names a bank of separate sounds lists.
bool bankFiles(const fs::path& source, std::vector<std::string>* files) {
    std::string text;
    if (!tool_ReadHostFile(source, &text)) return fail("cannot read " + source.string());
    std::vector<Line> lines;
    if (!splitLines(text, source.c_str(), &lines)) return false;
    bool separate = false;
    for (const Line& l : lines) {
        if (l.words[0] == "bank" && l.words.size() == 2) separate = l.words[1] == "files";
        if (separate && l.words[0] == "sound" && l.words.size() >= 3) files->push_back(l.words[2]);
    }
    return true;
}

bool buildAll(const fs::path& src, const fs::path& out, const fs::path& work, const fs::path& stage) {
    const fs::path audio = src / "audio";
    // Every recipe into its sound.
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(audio / "synth", ec)) {
        if (e.path().extension() != ".syn") continue;
        std::string recipe, wav;
        if (!tool_ReadHostFile(e.path(), &recipe)) return fail("cannot read " + e.path().string());
        if (!tool_SynthRender(recipe, e.path().c_str(), &wav)) return false;
        if (!writeFile(work / (e.path().stem().string() + ".wav"), wav)) return false;
    }
    if (ec) return fail("cannot read " + (audio / "synth").string() + ": " + ec.message());

    // loop.def and its sounds, into the archive.
    std::string def;
    if (!tool_ReadHostFile(audio / "loop.def", &def)) return fail("cannot read loop.def");
    std::vector<Line> lines;
    if (!splitLines(def, "loop.def", &lines)) return false;
    std::set<std::string> loops;
    for (const Line& l : lines)
        if (l.words[0] != "version" && l.words.size() >= 2) loops.insert(l.words[1]);
    for (const std::string& f : loops)
        if (!copyTo(work / (f + ".wav"), stage / (f + ".wav"))) return fail("loop.def names " + f + ", which no recipe makes");
    if (!writeFile(stage / "loop.def", crlf(def))) return false;

    // The banks: the menus' one of separate files, the game's one of stored sounds.
    for (const char* name : {"kxmenu", "kxgame"}) {
        const fs::path source = work / (std::string(name) + ".txt");
        std::string bank;
        std::vector<std::string> files;
        if (!copyTo(audio / (std::string(name) + ".txt"), source) || !tool_LwfBuild(source, &bank) ||
            !bankFiles(source, &files))
            return false;
        for (const std::string& f : files)
            if (!copyTo(work / f, stage / f)) return false;
        if (!writeFile(stage / (std::string(name) + ".lwf"), bank)) return false;
    }

    // The music: the stream beside the game (it is read with the system's file calls),
    // the script in the archive and its listing beside the game for the debugger view.
    std::string sbf, bin;
    if (!copyTo(audio / "kxmusic.txt", work / "kxmusic.txt") || !tool_SbfBuild(work / "kxmusic.txt", &sbf)) return false;
    if (!writeFile(out / "KXMUSIC.SBF", sbf)) return false;
    if (!tool_ScrBuild(audio / "kxmusic.scr", &bin) || !writeFile(stage / "KXMUSIC.BIN", bin)) return false;
    if (!copyTo(audio / "kxmusic.scr", out / "kxmusic.scr")) return false;

    return buildDialogue(audio, work, stage);
}

}  // namespace

int tool_BuildGameSound(const fs::path& src, const fs::path& out) {
    fs::path stage;
    if (!tool_MakeArchiveStage(out, &stage)) return 1;
    const fs::path work = out / ".sound-work";
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::create_directories(work, ec);
    if (ec) {
        fprintf(stderr, "gunship-data: cannot create %s: %s\n", work.c_str(), ec.message().c_str());
        return 1;
    }
    const bool ok = buildAll(src, out, work, stage);
    fs::remove_all(work, ec);
    return ok ? 0 : 1;
}
