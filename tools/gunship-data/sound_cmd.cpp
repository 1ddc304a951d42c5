// `sound info|ima|samp|mix|play`: sound files through the game's converter, mixer and
// output, and the reverb presets' build step.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/dsound.h"
#include "audio/mixer.h"
#include "audio/reverb.h"
#include "core/mem.h"
#include "core/sys.h"
#include "platform/win/timer.h"
#include "tools/gunship-data/tool.h"

namespace fs = std::filesystem;

namespace {

// 32 MB, from which loadSound takes room for the raw file as well as the converted sound.
constexpr u32 kArena = 0x2000000;

// Little-endian. The top byte is cast before its shift because a value of 128 or more would not
// fit a signed int.
u32 rd32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
void put16(std::string& s, u32 v) {
    s += static_cast<char>(v & 255);
    s += static_cast<char>((v >> 8) & 255);
}
// The low half goes first, so 0x11223344 is stored as 44 33 22 11.
void put32(std::string& s, u32 v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// Binary mode keeps line ends as they are given. The one test after the write also catches a file
// that could not be opened.
bool writeHostFile(const fs::path& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) {
        fprintf(stderr, "gunship-data: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool startArenas() {
    if (tool_StartArenas(kArena, 0x100000, 0x100000)) return true;
    fprintf(stderr, "gunship-data: no memory for the arenas\n");
    return false;
}

// A host file through the game's converter: the AUD1 block (in the arena) or null after
// a message.
u8* loadSound(const fs::path& path) {
    std::string bytes;
    if (!tool_ReadHostFile(path, &bytes)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", path.c_str());
        return nullptr;
    }
    // The extra byte keeps the request above zero for an empty file, which then goes on to the
    // converter to be judged.
    u8* image = static_cast<u8*>(mem_GetMemEx(static_cast<u32>(bytes.size() + 1), 16, 0, "AudioWav"));
    if (!image) {
        fprintf(stderr, "gunship-data: %s does not fit the arena\n", path.c_str());
        return nullptr;
    }
    memcpy(image, bytes.data(), bytes.size());
    // Preset to null so that a failure for which the converter gives no reason can be told apart
    // and reported as lack of memory.
    const char* reason = nullptr;
    u8* sound = audio_ConvertSoundEx(image, static_cast<u32>(bytes.size()), &reason);
    if (!sound) {
        fprintf(stderr, "gunship-data: %s: %s\n", path.c_str(), reason ? reason : "out of memory");
        return nullptr;
    }
    return sound;
}

// The rate step is a fixed-point number in which 1 << 29 stands for 44100 Hz, so 0x10000000 gives
// 22050. The product needs 64 bits, and the division rounds down.
u32 rateOf(const u8* sound) { return static_cast<u32>((44100ull * rd32(sound + 8)) >> 29); }

// The sound's samples as 16-bit values.
std::vector<i16> samplesOf(const u8* sound) {
    // The sample count is at byte 4, byte 15 is 1 for 16-bit samples, and the samples start at
    // byte 16. Signed 8-bit values are scaled by 256, so -128 becomes -32768 and 127 becomes
    // 32512.
    const u32 count = rd32(sound + 4);
    std::vector<i16> out(count);
    for (u32 i = 0; i < count; i++)
        out[i] = sound[15] == 1 ? static_cast<i16>(sound[16 + 2 * i] | sound[17 + 2 * i] << 8)
                                : static_cast<i16>(static_cast<i8>(sound[16 + i]) * 256);
    return out;
}

// A file that fails sets the exit status to 1, but the files after it are still reported.
int soundInfo(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: gunship-data sound info FILE...\n");
        return 2;
    }
    if (!startArenas()) return 1;
    int status = 0;
    for (int i = 2; i < argc; i++) {
        std::string head;
        // The kind is taken from the file's own first bytes, before conversion. A read failure is
        // not reported here because loadSound reads the file again and gives the message.
        tool_ReadHostFile(argv[i], &head);
        const std::string kind = head.size() >= 4 ? head.substr(0, 4) : "?";
        u8* s = loadSound(argv[i]);
        if (!s) {
            status = 1;
            continue;
        }
        const u32 count = rd32(s + 4), width = s[15] == 1 ? 2 : 1;
        // The first samples are repeated after the last one as a guard. Up to four are compared,
        // fewer when the sound itself is shorter.
        const bool guard = memcmp(s + 16 + count * width, s + 16, std::min(count, 4u) * width) == 0;
        // The length is worked out in 64 bits, since 1000 times the count can pass 32 bits. 11025
        // samples at 22050 Hz give 500 ms, and a rate of 0 prints 0 instead of dividing.
        printf("%s: %s, %u samples, %u-bit, rate step 0x%08X (%u Hz), gain shift %u, %u ms, guard %s\n", argv[i],
               kind.c_str(), count, 8 * width, rd32(s + 8), rateOf(s), s[12],
               rateOf(s) ? static_cast<u32>(1000ull * count / rateOf(s)) : 0, guard ? "ok" : "bad");
        audio_FreeSound(s);
    }
    return status;
}

// --- IMA ADPCM writer ---

const i16 kSteps[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
                        25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
                        88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
                        307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
                        1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
                        3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
                        12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the whole 4-bit code. The two halves are equal because the sign bit does not affect
// the step size: small differences shrink it slowly, large ones raise it fast.
const i8 kIndexStep[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

}  // namespace

// Bit 3 of the code is the sign and the lower bits are the size of the difference. Predictor and
// index are updated in place, so the caller passes the same pair for each following sample, with
// the index within 0..88. From predictor 0 and index 0 (step 7), sample 20 gives code 7, predictor
// 11 and index 8.
u32 tool_ImaEncodeNibble(i32 sample, i32* predictor, i32* index) {
    const i32 step = kSteps[*index];
    i32 diff = sample - *predictor;
    u32 n = 0;
    if (diff < 0) {
        n = 8;
        diff = -diff;
    }
    if (diff >= step) {
        n |= 4;
        diff -= step;
    }
    // Each test works on what the larger parts left over, so the three bits add up to the nearest
    // size not above the difference.
    if (diff >= step >> 1) {
        n |= 2;
        diff -= step >> 1;
    }
    if (diff >= step >> 2) n |= 1;
    // The decoder's own reconstruction keeps both sides in step.
    i32 d = step >> 3;
    // Each part is shifted on its own, because the decoder loses the same fractions: step 7 with
    // code 7 gives 0 + 7 + 3 + 1 = 11, where 7 * 15 / 8 would give 13.
    if (n & 4) d += step;
    if (n & 2) d += step >> 1;
    if (n & 1) d += step >> 2;
    i32 p = *predictor + ((n & 8) ? -d : d);
    *predictor = std::clamp(p, -32768, 32767);
    *index = std::clamp(*index + kIndexStep[n], 0, 88);
    return n;
}

namespace {

u32 encodeNibble(i32 sample, i32* predictor, i32* index) { return tool_ImaEncodeNibble(sample, predictor, index); }

// Each block opens with one sample stored whole and the current step index, then up to 508 bytes
// of two samples each, which makes 1017 samples in 512 bytes. The step index carries on across
// blocks while the predictor starts afresh. The last block is left short: 1018 samples give 512 +
// 4 bytes.
std::string imaWave(const std::vector<i16>& samples, u32 rate) {
    std::string data;
    i32 index = 0;
    for (size_t at = 0; at < samples.size();) {
        i32 predictor = samples[at];
        put16(data, static_cast<u16>(predictor));
        data += static_cast<char>(index);
        data += '\0';
        ++at;
        for (u32 b = 0; b < 508 && at < samples.size(); b++) {
            // The earlier sample goes into the low half of the byte. If the samples run out in
            // mid-byte, the high half is 0.
            u32 lo = encodeNibble(samples[at++], &predictor, &index);
            u32 hi = at < samples.size() ? encodeNibble(samples[at++], &predictor, &index) : 0;
            data += static_cast<char>(lo | hi << 4);
        }
    }
    std::string w = "RIFF";
    // Counts what follows this field: "WAVE", the fmt chunk with its 8-byte head, the fact chunk,
    // the data head and the data.
    put32(w, static_cast<u32>(4 + 28 + 12 + 8 + data.size()));
    w += "WAVEfmt ";
    // The format part is 20 bytes: the usual 16, then a 2-byte extra size and the samples per
    // block. Format tag 0x11 is IMA ADPCM.
    put32(w, 20);
    put16(w, 0x11);
    put16(w, 1);
    put32(w, rate);
    // Average bytes per second, from 512 bytes for every 1017 samples: 22050 Hz gives 11100.
    put32(w, static_cast<u32>(static_cast<u64>(rate) * 512 / 1017));
    put16(w, 512);
    put16(w, 4);
    put16(w, 2);
    put16(w, 1017);
    // The exact sample count, which the data size alone cannot give when the last byte holds only
    // one sample.
    w += "fact";
    put32(w, 4);
    put32(w, static_cast<u32>(samples.size()));
    w += "data";
    put32(w, static_cast<u32>(data.size()));
    return w + data;
}

int soundIma(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: gunship-data sound ima IN OUT.wav   (mono IMA ADPCM, 512-byte blocks)\n");
        return 2;
    }
    if (!startArenas()) return 1;
    u8* s = loadSound(argv[2]);
    if (!s) return 1;
    // samplesOf widens 8-bit sounds first, so the encoder sees 16-bit values whichever width the
    // converter made.
    return writeHostFile(argv[3], imaWave(samplesOf(s), rateOf(s))) ? 0 : 1;
}

// The extension of OUT picks the format. The output is built in memory first, so an unknown
// extension creates no file.
int soundSamp(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr,
                "usage: gunship-data sound samp IN OUT   (OUT.samp: SAMP, 8-bit unsigned; OUT.aud: AUD1 as the\n"
                "       converter makes it; OUT.wav: PCM WAVE of the converted sound)\n");
        return 2;
    }
    if (!startArenas()) return 1;
    u8* s = loadSound(argv[2]);
    if (!s) return 1;
    std::string ext = fs::path(argv[3]).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(tolower(c)); });
    const u32 count = rd32(s + 4), width = s[15] == 1 ? 2 : 1;
    std::string out;
    if (ext == ".samp") {
        // The SAMP header starts as a copy of the sound's own 16 bytes, which carries over the
        // count and the rate step. Byte 15 is cleared because the samples written after it are
        // 8-bit.
        out.assign(reinterpret_cast<const char*>(s), 16);
        memcpy(out.data(), "SAMP", 4);
        out[13] = out[15] = 0;
        // Keeps the high byte and flips its top bit to turn signed into unsigned: -32768 becomes
        // 0, 0 becomes 128 and 32767 becomes 255.
        for (i16 v : samplesOf(s)) out += static_cast<char>((v >> 8) ^ 0x80);
    } else if (ext == ".aud" || ext == ".aud1") {
        // The four guard samples after the end are written too: 1000 samples of 16 bits make 16 +
        // 2008 bytes.
        out.assign(reinterpret_cast<const char*>(s), 16 + (count + 4) * width);
    } else if (ext == ".wav") {
        const u8* samples;
        u32 bytes;
        const u8* header = mixer_MakeWavHeader(s, &samples, &bytes);
        out.assign(reinterpret_cast<const char*>(header), 44);
        out.append(reinterpret_cast<const char*>(samples), bytes);
    } else {
        fprintf(stderr, "gunship-data: %s: give .samp, .aud or .wav\n", argv[3]);
        return 2;
    }
    return writeHostFile(argv[3], out) ? 0 : 1;
}

// --- mix scripts ---

struct MixEvent {
    // The line number is kept because events run after the whole script is read and sorted, and
    // their errors must still name the right line.
    u32 ms;
    u32 line;
    std::vector<std::string> words;  // the event and its arguments
};

// Base 0 accepts decimal, 0x for hex and a leading 0 for octal, so "010" is 8. Trailing characters
// are refused, and the range test matters where unsigned long has 64 bits.
bool parseU32(const std::string& w, u32* out) {
    char* end;
    const unsigned long v = strtoul(w.c_str(), &end, 0);
    if (w.empty() || *end || v > 0xFFFFFFFFul) return false;
    *out = static_cast<u32>(v);
    return true;
}

// 16.16: "1.5" or a whole number as written ("0x10000").
bool parsePitch(const std::string& w, u32* out) {
    // The point decides how the word is read: "1.0" becomes 0x10000 and "1.5" becomes 0x18000, but
    // a plain "1" is the raw value 1, a tiny fraction of normal speed.
    if (w.find('.') == std::string::npos) return parseU32(w, out);
    char* end;
    const double v = strtod(w.c_str(), &end);
    if (*end || v < 0 || v > 65535) return false;
    *out = static_cast<u32>(v * 65536 + 0.5);
    return true;
}

// The vector holds single values, two to each stereo frame, so the data size is twice its length
// in bytes. The 36 covers "WAVE", the fmt chunk and the data head.
std::string stereoWave(const std::vector<i16>& frames) {
    std::string w = "RIFF";
    put32(w, static_cast<u32>(36 + 2 * frames.size()));
    w += "WAVEfmt ";
    put32(w, 16);
    put16(w, 1);
    put16(w, 2);
    put32(w, MIXER_RATE);
    put32(w, MIXER_RATE * 4);
    put16(w, 4);
    put16(w, 16);
    w += "data";
    put32(w, static_cast<u32>(2 * frames.size()));
    for (i16 v : frames) put16(w, static_cast<u16>(v));
    return w;
}

// Ties a script name to its converted block. soundMix does not free the blocks while it runs, as a
// later event may play any of them.
struct MixSound {
    std::string name;
    u8* sound;
};

// Works in two passes: the script is read into sounds and events, then the mix is rendered up to
// each event's time and the event applied. An event may therefore name a sound declared further
// down. The WAVE is written only at the end, so a script error leaves no output.
int soundMix(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr,
                "usage: gunship-data sound mix SCRIPT OUT.wav\n"
                "  script lines ('; ' starts a comment):\n"
                "    sound NAME FILE           a sound file (beside the script) through the converter\n"
                "    reverbs FILE              reverb presets from a reverb.def text\n"
                "    length MS                 how long the mix runs\n"
                "    at MS play|loop|queue CH NAME [PAN VOL REV PITCH]\n"
                "    at MS free NAME [PAN VOL REV PITCH]\n"
                "    at MS change CH PAN VOL REV PITCH\n"
                "    at MS stop CH | reverb N | level\n"
                "  PAN VOL REV are 0-255 (defaults 0 255 0), PITCH 16.16 (1.0 = the sound's own rate)\n");
        return 2;
    }
    std::string text;
    const fs::path script = argv[2];
    if (!tool_ReadHostFile(script, &text)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", argv[2]);
        return 1;
    }
    if (!startArenas()) return 1;
    // Rendered here, not played: no output device.
    Dsound.mode = DSOUND_MODE_NONE;
    mixer_Init();

    std::vector<MixSound> sounds;
    std::vector<MixEvent> events;
    u32 length = 0;
    std::istringstream lines(text);
    std::string lineText;
    u32 lineNo = 0;
    // Reads lineNo when called, so the event loop sets it again from each event before reporting
    // anything.
    auto bad = [&](const char* what) {
        fprintf(stderr, "gunship-data: %s line %u: %s\n", argv[2], lineNo, what);
        return 1;
    };
    while (std::getline(lines, lineText)) {
        ++lineNo;
        lineText = lineText.substr(0, lineText.find(';'));
        std::istringstream ws(lineText);
        std::vector<std::string> w;
        for (std::string x; ws >> x;) w.push_back(x);
        if (w.empty()) continue;
        if (w[0] == "sound" && w.size() == 3) {
            // File names are taken relative to the script's folder, not the current one.
            u8* s = loadSound(script.parent_path() / w[2]);
            if (!s) return 1;
            sounds.push_back({w[1], s});
        } else if (w[0] == "reverbs" && w.size() == 2) {
            // Presets are loaded while the script is being read, so they are in place before the
            // first event wherever this line stands.
            std::string def;
            if (!tool_ReadHostFile(script.parent_path() / w[1], &def)) return bad("cannot read the reverb presets");
            char reason[96];
            reverb_SetBuiltIn(Reverb_Presets);
            if (reverb_Parse(def.data(), static_cast<u32>(def.size()), Reverb_Presets, reason, sizeof reason) < 0)
                return bad(reason);
        } else if (w[0] == "length" && w.size() == 2) {
            if (!parseU32(w[1], &length)) return bad("bad length");
        } else if (w[0] == "at" && w.size() >= 3) {
            MixEvent e;
            if (!parseU32(w[1], &e.ms)) return bad("bad time");
            e.line = lineNo;
            e.words.assign(w.begin() + 2, w.end());
            events.push_back(e);
        } else {
            return bad("unknown line");
        }
    }
    // A stable sort keeps events of the same millisecond in script order, so a stop followed by a
    // play at 500 still runs in that order.
    std::stable_sort(events.begin(), events.end(), [](const MixEvent& a, const MixEvent& b) { return a.ms < b.ms; });

    auto findSound = [&](const std::string& n) -> u8* {
        // The first match is returned, so when a name is declared twice the earlier sound is used.
        for (const MixSound& s : sounds)
            if (s.name == n) return s.sound;
        return nullptr;
    };
    std::vector<i16> frames;
    auto renderTo = [&](u32 ms) {
        // The target is counted from the start of the mix, not added up from piece to piece, so
        // rounding does not build up. A time already reached renders nothing.
        const size_t until = static_cast<size_t>(static_cast<u64>(ms) * MIXER_RATE / 1000);
        // In pieces of at most a fill's 200 ms, as the output asks for them.
        while (frames.size() / 2 < until) {
            // Sizes come in three units here: n counts stereo frames, the vector grows by two
            // values per frame, and the mixer is given four bytes per frame.
            const size_t n = std::min<size_t>(until - frames.size() / 2, DSOUND_TARGET / 4);
            const size_t at = frames.size();
            frames.resize(at + 2 * n);
            mixer_FillBuffer(frames.data() + at, static_cast<u32>(4 * n));
        }
    };
    for (const MixEvent& e : events) {
        // Everything before the event is rendered first, so its effect starts at its own time and
        // not earlier.
        renderTo(e.ms);
        lineNo = e.line;
        const std::vector<std::string>& w = e.words;
        const std::string& op = w[0];
        u32 ch = 0, v[4] = {0, 255, 0, 0x10000};
        if (op == "play" || op == "loop" || op == "queue" || op == "free") {
            const bool free = op == "free";
            // Index of the first optional value, with the sound's name just before it. A free
            // event has no channel word, so its name is word 1 and its values start at word 2; the
            // others are one further on.
            const size_t first = free ? 2 : 3;
            if (w.size() != first && w.size() != first + 4) return bad("give the channel, the sound and 0 or 4 values");
            if (!free && !parseU32(w[1], &ch)) return bad("bad channel");
            // A free event leaves ch at 0 and passes this test; the mixer picks its channel.
            if (ch >= MIXER_CHANNELS) return bad("channels are 0-19");
            u8* s = findSound(w[first - 1]);
            if (!s) return bad("no such sound");
            // Without optional values the loop does not run and the defaults in v stand. The
            // fourth value is the pitch and has its own parser.
            for (size_t i = 0; i + first < w.size(); i++)
                if (!(i == 3 ? parsePitch(w[first + i], &v[i]) : parseU32(w[first + i], &v[i])))
                    return bad("bad value");
            SoundHandle h = 0;
            if (op == "play") h = mixer_PlayOnce(ch, s, v[0], v[1], v[2], v[3]);
            if (op == "loop") h = mixer_PlayLoop(ch, s, v[0], v[1], v[2], v[3]);
            if (op == "free") h = mixer_PlayFree(s, v[0], v[1], v[2], v[3]);
            if (op == "queue") {
                // Queueing answers yes or no instead of giving a handle, so it prints its own
                // line.
                const int ok = mixer_Queue(ch, s, v[0], v[1], v[2], v[3]);
                printf("%u ms: queue %s on %u: %s\n", e.ms, w[2].c_str(), ch, ok ? "queued" : "queue full");
            } else {
                // The low six bits of a handle are its channel, which for a free event shows where
                // the sound was placed.
                printf("%u ms: %s %s: handle 0x%08X (channel %u)\n", e.ms, op.c_str(), w[first - 1].c_str(), h, h & 63);
            }
        } else if (op == "change" && w.size() == 6) {
            if (!parseU32(w[1], &ch) || ch >= MIXER_CHANNELS) return bad("bad channel");
            for (int i = 0; i < 4; i++)
                if (!(i == 3 ? parsePitch(w[2 + i], &v[i]) : parseU32(w[2 + i], &v[i]))) return bad("bad value");
            // A change replaces all four values at once, which is why the event must give each of
            // them.
            mixer_Change(ch, v[0], v[1], v[2], v[3]);
        } else if (op == "stop" && w.size() == 2) {
            if (!parseU32(w[1], &ch) || ch >= MIXER_CHANNELS) return bad("bad channel");
            mixer_StopChannel(ch);
        } else if (op == "reverb" && w.size() == 2) {
            if (!parseU32(w[1], &ch) || ch >= REVERB_PRESETS) return bad("presets are 0-19");
            audio_SetReverb(ch);
        } else if (op == "level" && w.size() == 1) {
            printf("%u ms: channel 0 level %u\n", e.ms, audio_Channel0Level());
        } else {
            return bad("unknown event");
        }
    }
    // Ends at the later of the given length and the last event. Without a length line, a sound
    // started by the last event gets no samples in the output.
    renderTo(std::max(length, events.empty() ? 0 : events.back().ms));
    return writeHostFile(argv[3], stereoWave(frames)) ? 0 : 1;
}

// --- play ---

void tickCallback(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) { dsound_Tick(); }

// The values are checked before audio_Init, so a bad one can return without shutting anything
// down. After that, both ways out call audio_Shutdown.
int soundPlay(int argc, char** argv) {
    if (argc != 3 && argc != 7) {
        fprintf(stderr, "usage: gunship-data sound play FILE [PAN VOL REV PITCH]   (through the sound output)\n");
        return 2;
    }
    if (!startArenas()) return 1;
    u8* s = loadSound(argv[2]);
    if (!s) return 1;
    u32 v[4] = {0, 255, 0, 0x10000};
    // With only a file given the loop does not start, and the sound plays with the defaults.
    for (int i = 0; argc == 7 && i < 4; i++)
        if (!(i == 3 ? parsePitch(argv[3 + i], &v[i]) : parseU32(argv[3 + i], &v[i]))) {
            fprintf(stderr, "gunship-data: bad value %s\n", argv[3 + i]);
            return 2;
        }
    audio_Init();
    if (!audio_OutputRunning()) {
        fprintf(stderr, "gunship-data: no sound device\n");
        audio_Shutdown();
        return 1;
    }
    // The periodic timer calls dsound_Tick from its callback, which keeps the output going while
    // this thread just sleeps and polls the handle.
    const UINT timer = timeSetEvent(SYS_TIMER_PERIOD, 0, tickCallback, 0, TIME_PERIODIC);
    const SoundHandle h = mixer_PlayFree(s, v[0], v[1], v[2], v[3]);
    while (mixer_CheckHandle(h)) Sleep(10);
    // What is still queued in the buffer plays out.
    Sleep(300);
    // The timer is stopped before the sound is freed and the output shut down, because its
    // callback works on that output.
    timeKillEvent(timer);
    audio_FreeSound(s);
    audio_Shutdown();
    return 0;
}

}  // namespace

// The arguments are passed on unshifted, so each command finds its own from argv[2] on and counts
// "sound" and its own name in argc. Status 2 means wrong usage.
int tool_Sound(int argc, char** argv) {
    if (argc >= 2) {
        if (!strcmp(argv[1], "info")) return soundInfo(argc, argv);
        if (!strcmp(argv[1], "ima")) return soundIma(argc, argv);
        if (!strcmp(argv[1], "samp")) return soundSamp(argc, argv);
        if (!strcmp(argv[1], "mix")) return soundMix(argc, argv);
        if (!strcmp(argv[1], "play")) return soundPlay(argc, argv);
        if (!strcmp(argv[1], "synth")) return tool_SoundSynth(argc, argv);
    }
    fprintf(stderr, "usage: gunship-data sound info|ima|samp|mix|play|synth ...\n");
    return 2;
}

// The presets are parsed only to check them, and the table is not used afterwards. The stage
// folder is made after the check, so a faulty text puts nothing in the archive.
int tool_BuildAudio(const fs::path& src, const fs::path& out) {
    const fs::path source = src / "audio" / "reverb.def";
    std::string text;
    if (!tool_ReadHostFile(source, &text)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", source.c_str());
        return 1;
    }
    // The game's own reader checks the presets; the file goes in with CR LF line ends.
    static ReverbPreset presets[REVERB_PRESETS];
    char reason[96];
    reverb_SetBuiltIn(presets);
    if (reverb_Parse(text.data(), static_cast<u32>(text.size()), presets, reason, sizeof reason) < 0) {
        fprintf(stderr, "gunship-data: %s: %s\n", source.c_str(), reason);
        return 1;
    }
    std::string crlf;
    for (size_t i = 0; i < text.size(); i++) {
        // Adds a CR only where it is missing, so a text that already has CR LF is not doubled:
        // "a\nb\r\n" becomes "a\r\nb\r\n".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) crlf += '\r';
        crlf += text[i];
    }
    fs::path stage;
    if (!tool_MakeArchiveStage(out, &stage)) return 1;
    return writeHostFile(stage / "reverb.def", crlf) ? 0 : 1;
}
