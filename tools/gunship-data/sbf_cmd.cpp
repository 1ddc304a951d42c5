// `sbf pack|dump`: music stream files from a readable text, and back.
//
// Source lines (';' starts a comment):
//   format ima|pcm [word4=N] [word12=N]   the tracks' block format; the two words not read
//   track NAME FILE [block=BYTES] [samples=N]
//        FILE (beside the text) is a 16-bit WAVE at 22050 Hz, mono or stereo, encoded
//        here (stereo IMA ADPCM in 1024-byte blocks, four to a step; or 8-bit PCM blocks
//        of 2048 frames), or a ".ima"/".pcm" file of encoded blocks stored as it is
// `dump` writes the same text and each track's encoded data beside it, which packs back
// to the same bytes; with --wav it also decodes every track to a WAVE.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio.h"
#include "audio/music.h"
#include "tools/gunship-data/audio_text.h"
#include "tools/gunship-data/tool.h"

namespace fs = std::filesystem;
using namespace audiotext;

namespace {

// Packs tracks into an SBF0 file (header, track table, then the tracks' data end to end) and takes
// such a file apart again. For packing, tool_SbfBuild has readSource parse the text and encode
// each WAVE as its line is met, then build lays out the bytes. Because of that, the format line
// has to come before the tracks it applies to. For dumping, sbfDump checks the header and table,
// writes a text that readSource accepts beside the raw blocks, and can run decode and stereoWave
// for listening.
constexpr u32 kImaStep = 4 * MUSIC_IMA_BLOCK;
constexpr u32 kPcmFrames = 2048;
// An 8-byte block header and two channels of one byte a frame: 8 + 2 * 2048 = 4104 bytes.
constexpr u32 kPcmStep = 8 + 2 * kPcmFrames;

// A block of 0 means not given, and readSource puts the format's default step there. samples
// counts frames, not single channel values, and data holds encoded bytes ready to be stored.
struct SrcTrack {
    std::string name, file;
    u32 block = 0, samples = 0;
    std::string data;
};

// Stereo IMA blocks of the frames (left, right interleaved), padded to whole steps.
std::string encodeIma(const std::vector<i16>& frames, u32 channels, u32* samples) {
    const size_t n = frames.size() / channels;
    *samples = static_cast<u32>(n);
    // Mono input gives the same value to both channels. Frames past the end read as 0, so the last
    // block is filled up with silence.
    auto at = [&](size_t i, int c) -> i32 { return i < n ? frames[i * channels + (channels == 2 ? c : 0)] : 0; };
    std::string out;
    // The step index carries over from block to block, while the predictor restarts from the exact
    // first sample of each block.
    i32 index[2] = {0, 0};
    // A block holds one sample a channel in its header and 127 groups of 8 more, so 1 + 127 * 8 =
    // 1017 frames in 8 + 127 * 8 = 1024 bytes. No frames give no block, and readSource then
    // refuses the empty track.
    for (size_t first = 0; first < n; first += MUSIC_IMA_SAMPLES) {
        i32 predictor[2];
        for (int c = 0; c < 2; c++) {
            predictor[c] = at(first, c);
            put16(out, static_cast<u16>(predictor[c]));
            put8(out, static_cast<u32>(index[c]));
            put8(out, 0);
        }
        for (u32 g = 0; g < 127; g++)
            for (int c = 0; c < 2; c++)
                for (u32 b = 0; b < 4; b++) {
                    // Each group is four bytes of left, then four of right, two samples a byte
                    // with the earlier one in the low half. For g = 1 and b = 2 the pair is first
                    // + 13 and first + 14.
                    const size_t i = first + 1 + 8 * g + 2 * b;
                    const u32 lo = tool_ImaEncodeNibble(at(i, c), &predictor[c], &index[c]);
                    const u32 hi = tool_ImaEncodeNibble(at(i + 1, c), &predictor[c], &index[c]);
                    put8(out, lo | hi << 4);
                }
    }
    while (out.size() % kImaStep) out += '\0';
    return out;
}

// Each block starts with its count of data bytes, 4096, and a zero word, which is the shape decode
// walks. The last block is written full length, with silence after the final frame.
std::string encodePcm(const std::vector<i16>& frames, u32 channels, u32* samples) {
    const size_t n = frames.size() / channels;
    *samples = static_cast<u32>(n);
    std::string out;
    for (size_t first = 0; first < n; first += kPcmFrames) {
        put32(out, 2 * kPcmFrames);
        put32(out, 0);
        for (size_t i = first; i < first + kPcmFrames; i++)
            for (u32 c = 0; c < 2; c++) {
                // Examples: 0 becomes 128, the middle; 32767 rounds up to 128, is clamped to 127
                // and becomes 255; -32768 becomes 0.
                const i32 v = i < n ? frames[i * channels + (channels == 2 ? c : 0)] : 0;
                // Rounded to 8 bits, unsigned.
                put8(out, static_cast<u32>(std::clamp((v + 128) >> 8, -128, 127) + 128));
            }
    }
    return out;
}

// Stops at the first bad line, with a message giving its number. On false the outputs may be
// partly filled and must not be used.
bool readSource(const fs::path& path, u32* format, u32* word4, u32* word12, std::vector<SrcTrack>* tracks) {
    std::string text;
    if (!tool_ReadHostFile(path, &text)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<Line> lines;
    if (!splitLines(text, path.c_str(), &lines)) return false;
    *format = 0;
    *word4 = *word12 = 0;
    for (const Line& l : lines) {
        // Returns false, so a failing check can report and leave in one statement.
        auto bad = [&](const std::string& why) {
            fprintf(stderr, "gunship-data: %s line %u: %s\n", path.c_str(), l.number, why.c_str());
            return false;
        };
        const std::string& k = l.words[0];
        if (k == "format" && l.words.size() >= 2) {
            u32 n;
            if (l.words[1] == "pcm") *format = MUSIC_FORMAT_PCM;
            else if (l.words[1] == "ima") *format = 0;
            else if (parseU32(l.words[1], &n)) *format = n;
            else return bad("give ima, pcm or a number");
            for (size_t i = 2; i < l.words.size(); i++) {
                std::string key, val;
                // The value is parsed before the key is checked, so an unknown key may write to
                // word12; the line is then refused and the whole result dropped.
                if (!option(l.words[i], &key, &val) || !parseU32(val, key == "word4" ? word4 : word12) ||
                    (key != "word4" && key != "word12"))
                    return bad("bad option " + l.words[i]);
            }
        } else if (k == "track" && l.words.size() >= 3) {
            if (tracks->size() == MUSIC_TRACKS) return bad("the player holds at most 500 tracks");
            SrcTrack t;
            t.name = l.words[1];
            t.file = l.words[2];
            // The table's name field has 16 bytes, and one is left for the ending zero.
            if (t.name.size() > 15) return bad("a track name holds at most 15 characters");
            bool haveSamples = false;
            for (size_t i = 3; i < l.words.size(); i++) {
                std::string key, val;
                if (!option(l.words[i], &key, &val)) return bad("give key=value: " + l.words[i]);
                if (key == "block" && parseU32(val, &t.block)) continue;
                // Remembered apart from the value, so an explicit samples=0 is kept and not
                // replaced by the counted length.
                if (key == "samples" && parseU32(val, &t.samples)) {
                    haveSamples = true;
                    continue;
                }
                return bad("bad option " + l.words[i]);
            }
            std::string bytes;
            const fs::path f = path.parent_path() / t.file;
            if (!tool_ReadHostFile(f, &bytes)) return bad("cannot read " + f.string());
            const std::string ext = f.extension().string();
            // The comparison is case-sensitive: a name ending in ".IMA" goes to the WAVE reader
            // instead.
            if (ext == ".ima" || ext == ".pcm") {
                t.data = bytes;
                if (!haveSamples) return bad("give the samples of encoded data");
            } else {
                u32 rate = 0, channels = 0;
                std::vector<i16> frames;
                if (!readWave16(bytes, &rate, &channels, &frames)) return bad(f.string() + " is no 16-bit PCM WAVE");
                if (rate != 22050) return bad(f.string() + " is not at 22050 Hz");
                u32 n;
                // Uses the format known at this line. Any format number other than the PCM one is
                // encoded as IMA.
                t.data = *format == MUSIC_FORMAT_PCM ? encodePcm(frames, channels, &n) : encodeIma(frames, channels, &n);
                if (!haveSamples) t.samples = n;
            }
            if (!t.block) t.block = *format == MUSIC_FORMAT_PCM ? kPcmStep : kImaStep;
            if (t.block > MUSIC_BLOCK_MAX) return bad("a step reads at most 4352 bytes");
            // Also catches a WAVE without frames, whose encoded data is empty.
            if (t.data.size() < t.block) return bad("a track holds at least one step");
            tracks->push_back(t);
        } else {
            return bad("unknown or bad line");
        }
    }
    return true;
}

std::string build(u32 format, u32 word4, u32 word12, const std::vector<SrcTrack>& tracks) {
    std::string f = "SBF0";
    put32(f, word4);
    put32(f, format);
    put32(f, word12);
    put32(f, MUSIC_HEADER_SIZE);
    put32(f, static_cast<u32>(tracks.size()));
    // Offset of the next track's data, counted from the start of the file. With two tracks the
    // first begins right after two table entries and the second follows by the first one's size,
    // so the data loop below must keep the table's order.
    u32 at = MUSIC_HEADER_SIZE + MUSIC_TRACK_SIZE * static_cast<u32>(tracks.size());
    for (const SrcTrack& t : tracks) {
        putName(f, t.name, 16);
        put32(f, at);
        put32(f, static_cast<u32>(t.data.size()));
        put32(f, t.block);
        put32(f, t.samples);
        at += static_cast<u32>(t.data.size());
    }
    for (const SrcTrack& t : tracks) f += t.data;
    return f;
}

// Decodes a track's data as the mixer does, to interleaved 16-bit frames.
std::vector<i16> decode(u32 format, const u8* d, u32 bytes, u32 samples) {
    std::vector<i16> out;
    if (format == MUSIC_FORMAT_PCM) {
        for (u32 at = 0; at + 8 <= bytes;) {
            const u32 n = rd32(d + at);
            // Written as a subtraction because at + 8 + n could wrap in 32 bits; the loop
            // condition already ensures bytes - at - 8 is not negative. A block that claims more
            // than is left ends the decoding.
            if (n > bytes - at - 8) break;
            // Flipping the top bit turns unsigned into signed: 128 gives 0, 255 gives 32512 and 0
            // gives -32768. The samples limit isn't applied to PCM, so the fill of the last block
            // is decoded too.
            for (u32 i = 0; i < n; i++) out.push_back(static_cast<i16>((d[at + 8 + i] ^ 0x80) << 8));
            at += 8 + n;
        }
        return out;
    }
    for (u32 b = 0; b + MUSIC_IMA_BLOCK <= bytes && out.size() / 2 < samples; b += MUSIC_IMA_BLOCK) {
        const u8* in = d + b;
        i32 p[2], x[2];
        std::vector<i16> ch[2];
        for (int c = 0; c < 2; c++) {
            p[c] = static_cast<i16>(rd16(in + 4 * c));
            // The IMA step table ends at index 88, so a larger stored index is held there.
            x[c] = std::min<i32>(in[4 * c + 2], 88);
            ch[c].push_back(static_cast<i16>(p[c]));
        }
        // Mirrors encodeIma's byte order. For g = 0, c = 1, j = 3 it reads the high half of byte 8
        // + 4 + 1 = 13.
        for (u32 g = 0; g < 127; g++)
            for (int c = 0; c < 2; c++)
                for (u32 j = 0; j < 8; j++)
                    ch[c].push_back(audio_ImaNibble((in[8 + 8 * g + 4 * c + j / 2] >> (4 * (j & 1))) & 15, &p[c], &x[c]));
        for (size_t i = 0; i < ch[0].size(); i++) {
            out.push_back(ch[0][i]);
            out.push_back(ch[1][i]);
        }
    }
    // Drops the last block's fill. The 64-bit product keeps a large sample count from wrapping.
    out.resize(std::min<size_t>(out.size(), 2ull * samples));
    return out;
}

std::string stereoWave(const std::vector<i16>& frames) {
    std::string w = "RIFF";
    // The RIFF size leaves out the first 8 bytes: 44 bytes of headers less 8 is 36, plus two bytes
    // for each value. frames counts single channel values here, not pairs.
    put32(w, static_cast<u32>(36 + 2 * frames.size()));
    w += "WAVEfmt ";
    put32(w, 16);
    put16(w, 1);
    put16(w, 2);
    put32(w, 22050);
    put32(w, 22050 * 4);
    put16(w, 4);
    put16(w, 16);
    w += "data";
    put32(w, static_cast<u32>(2 * frames.size()));
    for (i16 v : frames) put16(w, static_cast<u16>(v));
    return w;
}

int sbfDump(int argc, char** argv) {
    bool wav = false;
    std::vector<const char*> args;
    for (int i = 2; i < argc; i++) {
        if (!strcmp(argv[i], "--wav")) wav = true;
        else args.push_back(argv[i]);
    }
    if (args.empty() || args.size() > 2) {
        fprintf(stderr, "usage: gunship-data sbf dump FILE.SBF [OUT_DIR] [--wav]\n");
        return 2;
    }
    std::string bytes;
    if (!tool_ReadHostFile(args[0], &bytes)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", args[0]);
        return 1;
    }
    const u8* b = reinterpret_cast<const u8*>(bytes.data());
    const u64 size = bytes.size();
    if (size < MUSIC_HEADER_SIZE || memcmp(b, "SBF0", 4)) {
        fprintf(stderr, "gunship-data: %s: not an SBF0 file\n", args[0]);
        return 1;
    }
    const u32 format = rd32(b + 8), table = rd32(b + 16), count = rd32(b + 20);
    // Added in 64 bits, so a huge table offset can't wrap round and pass the check.
    if (count > MUSIC_TRACKS || table + static_cast<u64>(count) * MUSIC_TRACK_SIZE > size) {
        fprintf(stderr, "gunship-data: %s: a track table the player refuses\n", args[0]);
        return 1;
    }
    const bool pcm = format == MUSIC_FORMAT_PCM;
    std::string t = "; " + fs::path(args[0]).filename().string() + "\nformat " +
                    (pcm ? std::string("pcm") : format == 0 ? std::string("ima") : std::to_string(format));
    // Both words are written just when nonzero, since readSource starts them at zero.
    if (rd32(b + 4)) t += " word4=" + hex(rd32(b + 4));
    if (rd32(b + 12)) t += " word12=" + hex(rd32(b + 12));
    t += "\n";
    const fs::path dir = args.size() == 2 ? fs::path(args[1]) : fs::path();
    if (!dir.empty()) {
        std::error_code ec;
        fs::create_directories(dir, ec);
    }
    int status = 0;
    for (u32 i = 0; i < count; i++) {
        const u8* e = b + table + MUSIC_TRACK_SIZE * i;
        // One byte more than the stored field, so a name that fills all 16 still ends in zero.
        char name[17] = {};
        memcpy(name, e, 16);
        const u32 offset = rd32(e + 16), data = rd32(e + 20), block = rd32(e + 24), samples = rd32(e + 28);
        // The offset is checked first, which keeps size - offset from going below zero.
        const bool inside = offset <= size && data <= size - offset;
        // The index keeps tracks of equal name apart: "intro" as PCM track 3 becomes
        // "intro_3.pcm".
        std::string file = std::string(name[0] ? name : "track") + "_" + std::to_string(i) + (pcm ? ".pcm" : ".ima");
        t += "track " + quote(name) + " " + quote(file) + " block=" + std::to_string(block) +
             " samples=" + std::to_string(samples) + (inside ? "" : " ; data past the end") + "\n";
        printf("track %u %-15s %8u bytes, %5u a step, %8u samples (%.1f s)\n", i, name, data, block, samples,
               samples / 22050.0);
        // Without an output directory the listing on stdout is the whole result, even with --wav.
        // A track reaching past the end stays in the text with a remark but gets no data file.
        if (dir.empty() || !inside) continue;
        // A failed write sets the exit status but the remaining tracks are still tried.
        if (!writeFile(dir / file, bytes.substr(offset, data))) status = 1;
        if (wav && !writeFile(dir / (fs::path(file).stem().string() + ".wav"),
                              stereoWave(decode(format, b + offset, data, samples))))
            status = 1;
    }
    if (!dir.empty() && !writeFile(dir / (fs::path(args[0]).stem().string() + ".txt"), t)) status = 1;
    return status;
}

int sbfPack(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: gunship-data sbf pack SOURCE.txt OUT.SBF\n");
        return 2;
    }
    std::string bytes;
    if (!tool_SbfBuild(argv[2], &bytes)) return 1;
    return writeFile(argv[3], bytes) ? 0 : 1;
}

}  // namespace

// The bytes are assigned after the source has been read in full, so on false the caller's string
// is unchanged.
bool tool_SbfBuild(const fs::path& source, std::string* bytes) {
    u32 format, word4, word12;
    std::vector<SrcTrack> tracks;
    if (!readSource(source, &format, &word4, &word12, &tracks)) return false;
    *bytes = build(format, word4, word12, tracks);
    return true;
}

int tool_Sbf(int argc, char** argv) {
    if (argc >= 2) {
        if (!strcmp(argv[1], "pack")) return sbfPack(argc, argv);
        if (!strcmp(argv[1], "dump")) return sbfDump(argc, argv);
    }
    fprintf(stderr, "usage: gunship-data sbf pack SOURCE.txt OUT.SBF | sbf dump FILE.SBF [OUT_DIR] [--wav]\n");
    return 2;
}
