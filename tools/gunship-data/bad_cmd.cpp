// `bad`: bones files (".bad") built from a readable source and shown through the game's
// reader.
//
// A source is a text of one command a line ('#' starts a comment; numbers are decimal,
// floats as C writes them):
//   rate N                    frames per second (30 when absent)
//   frames N                  frame count, at least 1
//   flags [loop] [positions]  play flags: looping, per-frame bone positions
//   motion_every N            frames per motion record (none when absent)
//   event_every N             frames per event entry (none when absent)
//   bone NAME [parent NAME] [related NAME] [skin N | skinword HEX]
//                             a bone (names are stored upper-cased, at most 31
//                             characters); skin N drives skin matrix N
//     offset X Y Z            from the parent (or the position without one)
//     rest M00 M01 ... M22    rest orientation (identity when absent)
//     key FRAMES X Y Z W      a rotation key held FRAMES frames
//     pos X Y Z               the bone's position in the next frame (positions flag;
//                             frames without one take the offset)
//   motion F0 WORD F8 F12 F16 the next motion record (at least frames / motion_every,
//                             rounded up, of them, and at most one more)
//   event [ID ...]            the next event entry
// `bad dump` prints a file in this form, so build, dump and build give the same bytes.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/mem.h"
#include "core/util.h"
#include "render/bonefile.h"
#include "tools/gunship-data/tool.h"

namespace {

// Turns a text description of an animated skeleton into a binary image and prints such an image
// back as text. Building goes through parse, which fills a Source and checks its counts, then
// write, which lays the blocks one after another into a string and patches their offsets into the
// header; tool_BuildBones does this in memory and build adds the files. Dumping goes the other way
// through bonefile_ReadBuffer, with the arenas started first. Messages go to stderr, and the exit
// codes are 0 for success, 1 for a failure and 2 for wrong usage.
const char kUsage[] =
    "usage: gunship-data bad build SOURCE.txt OUT.bad\n"
    "       gunship-data bad dump FILE.bad\n";

// One bone as read. The links stay names until write looks them up, so a bone may name one that is
// declared later. keys holds four floats for each entry of durations, and pos may be shorter than
// the frame count: write fills the missing frames from offset.
struct SrcBone {
    std::string name, parent, related;
    u32 skin = 0;
    f32 offset[3] = {0, 0, 0};
    f32 rest[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::vector<u16> durations;
    std::vector<f32> keys;  // 4 a key
    std::vector<f32> pos;   // 3 a frame
};

// The whole parsed source. frames starts at 0, a value the frames command refuses, so parse can
// tell that the line was missing; motionEvery and eventEvery use 0 for absent.
struct Source {
    u32 rate = 30;
    i32 frames = 0;
    u32 flags = 0;
    u32 motionEvery = 0, eventEvery = 0;
    std::vector<SrcBone> bones;
    std::vector<BoneMotion> motions;
    std::vector<std::vector<u16>> events;
};

// Accepts a word only when strtof consumes all of it, so 1.5x fails, as does a value out of range.
// out is left alone on failure.
bool number(const std::string& s, f32* out) {
    char* end = nullptr;
    errno = 0;
    f32 v = strtof(s.c_str(), &end);
    if (s.empty() || *end || errno) return false;
    *out = v;
    return true;
}

// strtoull would wrap a negative number to a huge positive one, so a leading minus is refused by
// hand. Both bounds are inclusive, and base 16 serves skinword.
bool integer(const std::string& s, u64 low, u64 high, u64* out, int base = 10) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(s.c_str(), &end, base);
    if (s.empty() || s[0] == '-' || *end || errno || v < low || v > high) return false;
    *out = v;
    return true;
}

// Works line by line with no memory but src itself: a bone's detail lines belong to the last bone
// pushed. The first bad line ends the parse with a message, and src then holds whatever came
// before it.
bool parse(const std::string& text, const std::string& name, Source* src) {
    std::istringstream in(text);
    std::string line;
    int n = 0;
    auto fail = [&](const char* why) {
        fprintf(stderr, "gunship-data: %s(%d): %s\n", name.c_str(), n, why);
        return false;
    };
    while (std::getline(in, line)) {
        ++n;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t hash = line.find('#');
        // The cut comes before the split into words, so the heading that dump prints after a #
        // vanishes on a rebuild.
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream ws(line);
        std::vector<std::string> w;
        for (std::string t; ws >> t;) w.push_back(t);
        if (w.empty()) continue;
        const std::string& c = w[0];
        const size_t args = w.size() - 1;
        u64 v = 0;
        // Insists on the exact number of words: for key, from 2 and count 4 need five arguments,
        // the frames and four floats.
        auto floats = [&](size_t from, size_t count, f32* out) {
            if (args != from + count - 1) return false;
            for (size_t i = 0; i < count; ++i)
                if (!number(w[from + i], &out[i])) return false;
            return true;
        };
        // Looked up anew on each line, since adding a bone can move the vector's storage and leave
        // an older pointer dangling.
        SrcBone* bone = src->bones.empty() ? nullptr : &src->bones.back();
        if (c == "rate") {
            if (args != 1 || !integer(w[1], 0, 0xFFFFFFFF, &v)) return fail("rate N");
            src->rate = u32(v);
        } else if (c == "frames") {
            if (args != 1 || !integer(w[1], 1, 0x7FFFFFFF, &v)) return fail("frames N, at least 1");
            src->frames = i32(v);
        } else if (c == "flags") {
            for (size_t i = 1; i < w.size(); ++i) {
                if (w[i] == "loop") src->flags |= BONEFILE_LOOP;
                else if (w[i] == "positions") src->flags |= BONEFILE_FRAME_POSITIONS;
                else return fail("flags are loop and positions");
            }
        } else if (c == "motion_every" || c == "event_every") {
            if (args != 1 || !integer(w[1], 1, 0xFFFFFFFF, &v)) return fail("a number of frames, at least 1");
            (c == "motion_every" ? src->motionEvery : src->eventEvery) = u32(v);
        } else if (c == "bone") {
            // 31 characters leave a zero byte at the end of the record's 32-byte name field.
            if (args < 1 || w[1].size() > 31) return fail("bone NAME, at most 31 characters");
            SrcBone b;
            for (char ch : w[1]) b.name += char(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
            // Options come in pairs, so i steps by two. skin 5 becomes the BONEFILE_SKINNED bits
            // with 5 in the top byte, while skinword stores the whole word as given; both set the
            // same field, so the later one wins.
            for (size_t i = 2; i < w.size(); i += 2) {
                if (i + 1 >= w.size()) return fail("a bone's option without its value");
                if (w[i] == "parent") b.parent = w[i + 1];
                else if (w[i] == "related") b.related = w[i + 1];
                else if (w[i] == "skin" && integer(w[i + 1], 0, 255, &v)) b.skin = BONEFILE_SKINNED | u32(v) << 24;
                else if (w[i] == "skinword" && integer(w[i + 1], 0, 0xFFFFFFFF, &v, 16)) b.skin = u32(v);
                else return fail("bone options are parent NAME, related NAME, skin 0..255, skinword HEX");
            }
            src->bones.push_back(b);
        } else if (c == "offset" || c == "rest" || c == "key" || c == "pos") {
            if (!bone) return fail("a bone's line before its bone");
            if (c == "offset" && !floats(1, 3, bone->offset)) return fail("offset X Y Z");
            if (c == "rest" && !floats(1, 9, bone->rest)) return fail("rest and nine numbers");
            if (c == "key") {
                f32 q[4];
                if (args != 5 || !integer(w[1], 0, 0xFFFF, &v) || !floats(2, 4, q)) return fail("key FRAMES X Y Z W");
                // Durations and keys grow together, one entry against four floats, so write can
                // take the key count from durations alone.
                bone->durations.push_back(u16(v));
                bone->keys.insert(bone->keys.end(), q, q + 4);
            }
            if (c == "pos") {
                f32 p[3];
                if (!floats(1, 3, p)) return fail("pos X Y Z");
                bone->pos.insert(bone->pos.end(), p, p + 3);
            }
        } else if (c == "motion") {
            f32 f[5];
            if (args != 5 || !integer(w[2], 0, 0xFFFFFFFF, &v) || !number(w[1], &f[0]) || !number(w[3], &f[2]) ||
                !number(w[4], &f[3]) || !number(w[5], &f[4]))
                return fail("motion F0 WORD F8 F12 F16");
            src->motions.push_back(BoneMotion{f[0], u32(v), f[2], f[3], f[4]});
        } else if (c == "event") {
            std::vector<u16> ids;
            for (size_t i = 1; i < w.size(); ++i) {
                if (!integer(w[i], 0, 0xFFFF, &v)) return fail("event ids are 0..65535");
                ids.push_back(u16(v));
            }
            if (ids.size() > 0xFFFF) return fail("too many event ids");
            src->events.push_back(ids);
        } else {
            return fail("unknown command");
        }
    }
    n = 0;
    if (src->frames < 1) return fail("no frames line");
    // Rounded up in 64 bits, so the sum cannot wrap: 10 frames with motion_every 4 need (10 + 3) /
    // 4 = 3 records, and 3 or 4 are accepted.
    const u64 needed = src->motionEvery ? (u64(src->frames) + src->motionEvery - 1) / src->motionEvery : 0;
    if (src->motionEvery && src->motions.size() < needed) return fail("fewer motion records than the frames need");
    if (src->motions.size() > needed + 1) return fail("more motion records than the frames read (one past the last)");
    for (const SrcBone& b : src->bones)
        if (b.pos.size() > u64(src->frames) * 3) return fail("more positions than frames");
    return true;
}

// Bone names were upper-cased on reading but links were not, so the sought name is upper-cased
// here. With duplicate names the first bone wins; -1 means no such bone.
i32 boneIndex(const Source& s, const std::string& name) {
    std::string up;
    for (char ch : name) up += char(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
    for (size_t i = 0; i < s.bones.size(); ++i)
        if (s.bones[i].name == up) return i32(i);
    return -1;
}

// Overwrites four bytes that must exist already; write therefore resizes before it stores.
void put32(std::string* f, size_t at, u32 v) {
    for (int b = 0; b < 4; ++b) (*f)[at + b] = char(v >> (8 * b));
}
void putF(std::string* f, size_t at, f32 v) {
    u32 bits;
    memcpy(&bits, &v, 4);
    put32(f, at, bits);
}

// Builds the image in a string that grows block by block: header, bones, positions, channels with
// their keys, events, motions. Places are kept as offsets, not pointers, because a resize may move
// the bytes. out is assigned only at the end, so a failure leaves it as it was.
bool write(const Source& s, std::string* out, const std::string& name) {
    const u32 n = u32(s.bones.size());
    std::string f(BONEFILE_HEADER_SIZE, '\0');
    memcpy(&f[0], "BAD1", 4);
    put32(&f, 4, BONEFILE_HEADER_SIZE);
    put32(&f, 8, s.rate);
    put32(&f, 12, u32(s.frames));
    put32(&f, 16, s.flags);
    put32(&f, 20, n);
    const size_t bones = f.size();
    f.resize(bones + size_t(n) * BONEFILE_BONE_SIZE, '\0');
    for (u32 i = 0; i < n; ++i) {
        const SrcBone& b = s.bones[i];
        const size_t at = bones + size_t(i) * BONEFILE_BONE_SIZE;
        memcpy(&f[at], b.name.data(), b.name.size());
        put32(&f, at + 32, b.skin);
        // Links are stored as the file offset of the target's record, not as its index. An unset
        // link stays 0, which no bone can have since the header comes first.
        for (const std::string* link : {&b.related, &b.parent}) {
            if (link->empty()) continue;
            i32 k = boneIndex(s, *link);
            if (k < 0) {
                fprintf(stderr, "gunship-data: %s: bone %s names no bone %s\n", name.c_str(), b.name.c_str(), link->c_str());
                return false;
            }
            put32(&f, at + (link == &b.related ? 40 : 44), u32(bones + size_t(k) * BONEFILE_BONE_SIZE));
        }
        for (int k = 0; k < 3; ++k) putF(&f, at + 52 + 4 * k, b.offset[k]);
        for (int k = 0; k < 9; ++k) putF(&f, at + 64 + 4 * k, b.rest[k]);
    }
    if (s.flags & BONEFILE_FRAME_POSITIONS) {
        const size_t at = f.size();
        // Frames are the outer order: with 3 bones, frame 2 of bone 1 lies (2 * 3 + 1) * 12 = 84
        // bytes in. No header word points to this block; it directly follows the bones.
        f.resize(at + size_t(s.frames) * n * 12, '\0');
        for (i32 fr = 0; fr < s.frames; ++fr)
            for (u32 i = 0; i < n; ++i) {
                const SrcBone& b = s.bones[i];
                const f32* p = size_t(fr) * 3 < b.pos.size() ? &b.pos[size_t(fr) * 3] : b.offset;
                for (int k = 0; k < 3; ++k) putF(&f, at + (size_t(fr) * n + i) * 12 + 4 * k, p[k]);
            }
    }
    const size_t channels = f.size();
    put32(&f, 28, u32(channels));
    f.resize(channels + size_t(n) * BONEFILE_CHANNEL_SIZE, '\0');
    for (u32 i = 0; i < n; ++i) {
        const SrcBone& b = s.bones[i];
        const size_t c = channels + size_t(i) * BONEFILE_CHANNEL_SIZE;
        put32(&f, c, u32(b.durations.size()));
        size_t d = f.size();
        // Two-byte durations are padded to a multiple of four, so that they do not push the floats
        // behind them off a four-byte step: 3 keys take 6 bytes, rounded up to 8.
        f.resize(d + ((b.durations.size() * 2 + 3) & ~size_t(3)), '\0');
        for (size_t k = 0; k < b.durations.size(); ++k) {
            f[d + 2 * k] = char(b.durations[k]);
            f[d + 2 * k + 1] = char(b.durations[k] >> 8);
        }
        size_t q = f.size();
        f.resize(q + b.keys.size() * 4, '\0');
        for (size_t k = 0; k < b.keys.size(); ++k) putF(&f, q + 4 * k, b.keys[k]);
        put32(&f, c + 4, u32(d));
        put32(&f, c + 8, u32(q));
    }
    if (!s.events.empty()) {
        const size_t events = f.size();
        put32(&f, 32, u32(events));
        put32(&f, 36, u32(s.events.size()));
        f.resize(events + s.events.size() * BONEFILE_EVENT_SIZE, '\0');
        for (size_t i = 0; i < s.events.size(); ++i) {
            const size_t e = events + i * BONEFILE_EVENT_SIZE;
            f[e] = char(s.events[i].size());
            f[e + 1] = char(s.events[i].size() >> 8);
            const size_t ids = f.size();
            f.resize(ids + ((s.events[i].size() * 2 + 3) & ~size_t(3)), '\0');
            for (size_t k = 0; k < s.events[i].size(); ++k) {
                f[ids + 2 * k] = char(s.events[i][k]);
                f[ids + 2 * k + 1] = char(s.events[i][k] >> 8);
            }
            put32(&f, e + 4, u32(ids));
        }
    }
    put32(&f, 68, s.eventEvery);
    if (s.motionEvery) {
        const size_t motions = f.size();
        put32(&f, 56, s.motionEvery);
        put32(&f, 64, u32(motions));
        f.resize(motions + s.motions.size() * BONEFILE_MOTION_SIZE, '\0');
        for (size_t i = 0; i < s.motions.size(); ++i) {
            const size_t m = motions + i * BONEFILE_MOTION_SIZE;
            putF(&f, m, s.motions[i].f0);
            put32(&f, m + 4, s.motions[i].word);
            putF(&f, m + 8, s.motions[i].f8);
            putF(&f, m + 12, s.motions[i].f12);
            putF(&f, m + 16, s.motions[i].f16);
        }
    }
    put32(&f, 24, u32(bones));
    // The image only grows, so this one test at the end covers every 32-bit offset stored above.
    if (f.size() > 0x7FFFFFF0u) {
        fprintf(stderr, "gunship-data: %s: too large\n", name.c_str());
        return false;
    }
    *out = f;
    return true;
}

int build(const char* in, const char* out) {
    std::string text;
    if (!tool_ReadHostFile(in, &text)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", in);
        return 1;
    }
    Source s;
    std::string bytes;
    // Parsing and layout finish before the output is opened, so a bad source does not touch an
    // existing file.
    if (!parse(text, in, &s) || !write(s, &bytes, in)) return 1;
    FILE* f = fopen(out, "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || fclose(f) != 0) {
        fprintf(stderr, "gunship-data: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

// Nine significant digits bring a 32-bit float back exactly: 0.1 prints as 0.100000001 and reads
// as the same bits.
std::string g(f32 v) {
    char b[32];
    snprintf(b, sizeof b, "%.9g", double(v));
    return b;
}

// Prints from the reader's structures, not from the raw bytes, in an order that parse accepts:
// each bone line comes before its offset, rest, key and pos lines.
int dump(const char* path) {
    std::string bytes;
    if (!tool_ReadHostFile(path, &bytes) || bytes.size() > 0x40000000) {
        fprintf(stderr, "gunship-data: cannot read %s\n", path);
        return 1;
    }
    if (!tool_StartArenas(u32(bytes.size()) * 4 + 0x400000, 0x100000, 0x100000)) {
        fprintf(stderr, "gunship-data: out of memory\n");
        return 1;
    }
    const char* why = nullptr;
    BonesFile* f = bonefile_ReadBuffer(bytes.data(), u32(bytes.size()), path, &why);
    if (!f) {
        fprintf(stderr, "gunship-data: %s: %s\n", path, why);
        mem_Shutdown();
        return 1;
    }
    printf("# %s: %u bytes, crc %08x\n", path, f->size, util_Crc32(f->image, f->size));
    printf("rate %u\nframes %d\n", f->frameRate, f->frameCount);
    if (f->flags & (BONEFILE_LOOP | BONEFILE_FRAME_POSITIONS))
        printf("flags%s%s\n", f->flags & BONEFILE_LOOP ? " loop" : "", f->flags & BONEFILE_FRAME_POSITIONS ? " positions" : "");
    if (f->framesPerMotion) printf("motion_every %u\n", f->framesPerMotion);
    if (f->framesPerEvent) printf("event_every %u\n", f->framesPerEvent);
    for (u32 i = 0; i < f->boneCount; ++i) {
        const BoneRecord& b = f->bones[i];
        printf("bone %s", b.name);
        if (b.parent >= 0) printf(" parent %s", f->bones[b.parent].name);
        if (b.related >= 0) printf(" related %s", f->bones[b.related].name);
        // True when the bits below the top byte are exactly those of BONEFILE_SKINNED, the form
        // that skin N makes; another nonzero word is printed as hex so that it survives a rebuild.
        if (b.skin == (BONEFILE_SKINNED | (b.skin & 0xFF000000u))) printf(" skin %u", b.skin >> 24);
        else if (b.skin) printf(" skinword %x", b.skin);
        printf("\n  offset %s %s %s\n", g(b.offset[0]).c_str(), g(b.offset[1]).c_str(), g(b.offset[2]).c_str());
        printf("  rest");
        for (f32 v : b.rest.m) printf(" %s", g(v).c_str());
        printf("\n");
        const BoneChannel& c = f->channels[i];
        for (i32 k = 0; k < c.keyCount; ++k)
            printf("  key %u %s %s %s %s\n", c.durations[k], g(c.keys[k].x).c_str(), g(c.keys[k].y).c_str(),
                   g(c.keys[k].z).c_str(), g(c.keys[k].w).c_str());
        // A null framePositions ends the loop at once. The order is the frame-by-bone one of
        // write, counted in floats here.
        for (i32 fr = 0; f->framePositions && fr < f->frameCount; ++fr) {
            const f32* p = f->framePositions + (u64(fr) * f->boneCount + i) * 3;
            printf("  pos %s %s %s\n", g(p[0]).c_str(), g(p[1]).c_str(), g(p[2]).c_str());
        }
    }
    for (u32 i = 0; i < f->motionCount; ++i) {
        const BoneMotion& m = f->motions[i];
        printf("motion %s %u %s %s %s\n", g(m.f0).c_str(), m.word, g(m.f8).c_str(), g(m.f12).c_str(), g(m.f16).c_str());
    }
    for (u32 i = 0; i < f->eventCount; ++i) {
        printf("event");
        for (u32 k = 0; k < f->events[i].count; ++k) printf(" %u", f->events[i].ids[k]);
        printf("\n");
    }
    bonefile_Free(f);
    mem_Shutdown();
    return 0;
}

}  // namespace

// The build path without host files. name serves only for messages, and bytes is changed only on
// success.
bool tool_BuildBones(const std::string& text, const std::string& name, std::string* bytes) {
    Source s;
    return parse(text, name, &s) && write(s, bytes, name);
}

int tool_Bad(int argc, char** argv) {
    if (argc == 4 && !strcmp(argv[1], "build")) return build(argv[2], argv[3]);
    if (argc == 3 && !strcmp(argv[1], "dump")) return dump(argv[2]);
    bool help = argc == 2 && (!strcmp(argv[1], "help") || !strcmp(argv[1], "--help"));
    // Help that was asked for goes to stdout with 0; wrong usage prints the same text to stderr
    // with 2.
    fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 2;
}
