// `bad build|dump`: bones files (".bad") from a readable source, and shown as the game
// reads them; and the content build step for content/bones/*.txt.
//
// A bones source is a text of one statement a line ('#' starts a comment):
//   rate FPS                       frames a second
//   frames N                       frame count
//   flags [loop] [positions]       play flags
//   motionframes N / eventframes N frames per motion record / per event entry
//   bone NAME PARENT|- X Y Z [rest YAW PITCH ROLL] [skin N] [related NAME] [flags F]
//                                  a bone, its offset from its parent (floats), its rest
//                                  orientation in degrees, the skin matrix it feeds
//   key BONE FRAMES X Y Z W        a rotation key lasting FRAMES frames (a quaternion)
//   turn BONE FRAMES AXIS DEG      the same as a turn about x, y or z
//   position BONE FRAME X Y Z      the bone's position in a frame (flag positions)
//   motion A WORD B C D            the next motion record
//   event [ID...]                  the next event entry
// `bad dump` writes the same statements from a file the game's reader took; `bad build`
// of a dump gives the file back byte for byte.
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/mem.h"
#include "render/bonefile.h"
#include "render/m3di.h"
#include "tools/gunship-data/tool.h"

namespace fs = std::filesystem;

namespace {

struct SrcBone {
    std::string name, parent, related;
    f32 offset[3] = {0, 0, 0};
    f32 rest[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    u32 flags = 0;
    std::vector<std::pair<u16, Quat>> keys;
};

struct Src {
    u32 rate = 30, frameCount = 1, playFlags = 0, motionFrames = 1, eventFrames = 1;
    std::vector<SrcBone> bones;
    std::map<std::pair<int, int>, std::array<f32, 3>> positions;
    std::vector<BoneMotion> motions;
    std::vector<std::vector<u16>> events;
};

struct L {
    int n;
    std::vector<std::string> t;
    [[noreturn]] void fail(const std::string& w) const { throw std::runtime_error(std::to_string(n) + ": " + w); }
    double real(size_t i) const {
        if (i >= t.size()) fail("'" + t[0] + "' needs more values");
        char* end = nullptr;
        double v = strtod(t[i].c_str(), &end);
        if (*end || !std::isfinite(v)) fail("'" + t[i] + "' is not a number");
        return v;
    }
    f32 flt(size_t i) const {
        if (i >= t.size()) fail("'" + t[0] + "' needs more values");
        char* end = nullptr;
        f32 v = strtof(t[i].c_str(), &end);
        if (*end) fail("'" + t[i] + "' is not a number");
        return v;
    }
    long long num(size_t i, long long lo, long long hi) const {
        if (i >= t.size()) fail("'" + t[0] + "' needs more values");
        char* end = nullptr;
        errno = 0;
        long long v = strtoll(t[i].c_str(), &end, 0);
        if (*end || errno || v < lo || v > hi) fail("'" + t[i] + "' is out of range");
        return v;
    }
};

Quat axisTurn(const L& l, const std::string& axis, double deg) {
    const double h = deg * 3.14159265358979323846 / 360, s = sin(h), c = cos(h);
    if (axis == "x") return Quat(static_cast<f32>(s), 0, 0, static_cast<f32>(c));
    if (axis == "y") return Quat(0, static_cast<f32>(s), 0, static_cast<f32>(c));
    if (axis == "z") return Quat(0, 0, static_cast<f32>(s), static_cast<f32>(c));
    l.fail("'" + axis + "' is not an axis");
}

void restFrom(f32* m, double yaw, double pitch, double roll) {
    Quat q;
    const double d = 3.14159265358979323846 / 180;
    const double cy = cos(yaw * d), sy = sin(yaw * d), cp = cos(pitch * d), sp = sin(pitch * d), cr = cos(roll * d),
                 sr = sin(roll * d);
    const double r[9] = {cy * cp, sy * cp, -sp, cy * sp * sr - sy * cr, sy * sp * sr + cy * cr, cp * sr,
                         cy * sp * cr + sy * sr, sy * sp * cr - cy * sr, cp * cr};
    for (int i = 0; i < 9; ++i) m[i] = static_cast<f32>(r[i]);
    (void)q;
}

int boneIndex(const Src& s, const std::string& name, const L& l) {
    for (size_t i = 0; i < s.bones.size(); ++i)
        if (s.bones[i].name == name) return static_cast<int>(i);
    l.fail("no bone '" + name + "'");
}

Src parse(const std::string& text) {
    Src s;
    std::istringstream in(text);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        size_t h = line.find('#');
        if (h != std::string::npos) line.resize(h);
        L l{n, {}};
        std::istringstream ts(line);
        std::string t;
        while (ts >> t) l.t.push_back(t);
        if (l.t.empty()) continue;
        const std::string& k = l.t[0];
        if (k == "rate") s.rate = static_cast<u32>(l.num(1, 1, 1000));
        else if (k == "frames") s.frameCount = static_cast<u32>(l.num(1, 1, 100000));
        else if (k == "motionframes") s.motionFrames = static_cast<u32>(l.num(1, 1, 100000));
        else if (k == "eventframes") s.eventFrames = static_cast<u32>(l.num(1, 1, 100000));
        else if (k == "flags") {
            s.playFlags = 0;
            for (size_t i = 1; i < l.t.size(); ++i) {
                if (l.t[i] == "loop") s.playFlags |= BONEFILE_LOOP;
                else if (l.t[i] == "positions") s.playFlags |= BONEFILE_POSITIONS;
                else s.playFlags |= static_cast<u32>(l.num(i, 0, 0xFFFFFFFFll));
            }
        } else if (k == "bone") {
            SrcBone b;
            if (l.t.size() < 6) l.fail("a bone needs a name, a parent and an offset");
            b.name = l.t[1];
            if (b.name.size() > 31) l.fail("bone names have at most 31 characters");
            for (char& c : b.name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            b.parent = l.t[2] == "-" ? "" : l.t[2];
            for (int i = 0; i < 3; ++i) b.offset[i] = l.flt(3 + i);
            for (size_t i = 6; i < l.t.size();) {
                if (l.t[i] == "rest") {
                    restFrom(b.rest, l.real(i + 1), l.real(i + 2), l.real(i + 3));
                    i += 4;
                } else if (l.t[i] == "matrix") {
                    for (int j = 0; j < 9; ++j) b.rest[j] = l.flt(i + 1 + j);
                    i += 10;
                } else if (l.t[i] == "skin") {
                    b.flags |= BONE_SKIN_MATRIX | static_cast<u32>(l.num(i + 1, 0, 255)) << 24;
                    i += 2;
                } else if (l.t[i] == "related") {
                    b.related = l.t.size() > i + 1 ? l.t[i + 1] : "";
                    i += 2;
                } else if (l.t[i] == "flags") {
                    b.flags = static_cast<u32>(l.num(i + 1, 0, 0xFFFFFFFFll));
                    i += 2;
                } else l.fail("'" + l.t[i] + "' is not a bone option");
            }
            s.bones.push_back(b);
        } else if (k == "key" || k == "turn") {
            std::string name = l.t.size() > 1 ? l.t[1] : "";
            for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            int b = boneIndex(s, name, l);
            u16 frames = static_cast<u16>(l.num(2, 0, 65535));
            Quat q = k == "key" ? Quat(l.flt(3), l.flt(4), l.flt(5), l.flt(6))
                                : axisTurn(l, l.t.size() > 3 ? l.t[3] : "", l.real(4));
            s.bones[b].keys.push_back({frames, q});
        } else if (k == "position") {
            std::string name = l.t.size() > 1 ? l.t[1] : "";
            for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            int b = boneIndex(s, name, l);
            int f = static_cast<int>(l.num(2, 0, 100000));
            s.positions[{f, b}] = {l.flt(3), l.flt(4), l.flt(5)};
        } else if (k == "motion") {
            s.motions.push_back(BoneMotion{l.flt(1), static_cast<u32>(l.num(2, 0, 0xFFFFFFFFll)), l.flt(3), l.flt(4), l.flt(5)});
        } else if (k == "event") {
            std::vector<u16> ids;
            for (size_t i = 1; i < l.t.size(); ++i) ids.push_back(static_cast<u16>(l.num(i, 0, 65535)));
            s.events.push_back(ids);
        } else l.fail("'" + k + "' is not a bones statement");
    }
    if (s.bones.empty()) throw std::runtime_error("0: no bones");
    return s;
}

void put32(std::vector<u8>& f, u32 at, u32 v) { m3di_Put32(f.data() + at, v); }

std::vector<u8> write(const Src& s) {
    const u32 nb = static_cast<u32>(s.bones.size());
    std::vector<u8> f(BONEFILE_HEADER_SIZE, 0);
    const u32 bonesAt = BONEFILE_HEADER_SIZE;
    f.resize(bonesAt + nb * BONEFILE_BONE_SIZE, 0);
    if (s.playFlags & BONEFILE_POSITIONS) {
        for (u32 fr = 0; fr < s.frameCount; ++fr)
            for (u32 b = 0; b < nb; ++b) {
                auto it = s.positions.find({static_cast<int>(fr), static_cast<int>(b)});
                for (int i = 0; i < 3; ++i) {
                    u8 w[4];
                    m3di_PutF32(w, it == s.positions.end() ? s.bones[b].offset[i] : it->second[i]);
                    f.insert(f.end(), w, w + 4);
                }
            }
    }
    const u32 channelsAt = static_cast<u32>(f.size());
    f.resize(channelsAt + nb * BONEFILE_CHANNEL_SIZE, 0);
    for (u32 b = 0; b < nb; ++b) {
        const SrcBone& bone = s.bones[b];
        u8* r = f.data() + bonesAt + b * BONEFILE_BONE_SIZE;
        memcpy(r, bone.name.c_str(), bone.name.size());
        m3di_Put32(r + 32, bone.flags);
        auto ref = [&](const std::string& name) -> u32 {
            if (name.empty()) return 0;
            std::string up = name;
            for (char& c : up) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            for (u32 k = 0; k < nb; ++k)
                if (s.bones[k].name == up) return bonesAt + k * BONEFILE_BONE_SIZE;
            throw std::runtime_error("0: no bone '" + name + "'");
        };
        m3di_Put32(r + 40, ref(bone.related));
        m3di_Put32(r + 44, b == 0 ? 0 : ref(bone.parent));
        for (int i = 0; i < 3; ++i) m3di_PutF32(r + 52 + 4 * i, bone.offset[i]);
        for (int i = 0; i < 9; ++i) m3di_PutF32(r + 64 + 4 * i, bone.rest[i]);
    }
    for (u32 b = 0; b < nb; ++b) {
        const auto& keys = s.bones[b].keys;
        const u32 durAt = static_cast<u32>(f.size());
        for (const auto& k : keys) {
            f.push_back(static_cast<u8>(k.first));
            f.push_back(static_cast<u8>(k.first >> 8));
        }
        while (f.size() % 4) f.push_back(0);
        const u32 rotAt = static_cast<u32>(f.size());
        for (const auto& k : keys) {
            u8 w[16];
            m3di_PutF32(w, k.second.x);
            m3di_PutF32(w + 4, k.second.y);
            m3di_PutF32(w + 8, k.second.z);
            m3di_PutF32(w + 12, k.second.w);
            f.insert(f.end(), w, w + 16);
        }
        u8* c = f.data() + channelsAt + b * BONEFILE_CHANNEL_SIZE;
        m3di_Put32(c, static_cast<u32>(keys.size()));
        m3di_Put32(c + 4, keys.empty() ? 0 : durAt);
        m3di_Put32(c + 8, keys.empty() ? 0 : rotAt);
    }
    const u32 eventsAt = s.events.empty() ? 0 : static_cast<u32>(f.size());
    f.resize(f.size() + s.events.size() * BONEFILE_EVENT_SIZE, 0);
    for (size_t e = 0; e < s.events.size(); ++e) {
        const u32 listAt = static_cast<u32>(f.size());
        for (u16 id : s.events[e]) {
            f.push_back(static_cast<u8>(id));
            f.push_back(static_cast<u8>(id >> 8));
        }
        while (f.size() % 4) f.push_back(0);
        u8* p = f.data() + eventsAt + e * BONEFILE_EVENT_SIZE;
        m3di_Put16(p, static_cast<u32>(s.events[e].size()));
        m3di_Put32(p + 4, s.events[e].empty() ? 0 : listAt);
    }
    // The motion records the player reads: one past the last frame's record.
    const u32 motionsAt = s.motions.empty() ? 0 : static_cast<u32>(f.size());
    std::vector<BoneMotion> motions = s.motions;
    const size_t need = s.frameCount / s.motionFrames + 2;
    if (!motions.empty())
        while (motions.size() < need) motions.push_back(motions.back());
    for (const BoneMotion& m : motions) {
        u8 w[20];
        m3di_PutF32(w, m.a);
        m3di_Put32(w + 4, m.word);
        m3di_PutF32(w + 8, m.b);
        m3di_PutF32(w + 12, m.c);
        m3di_PutF32(w + 16, m.d);
        f.insert(f.end(), w, w + 20);
    }
    put32(f, 8, s.rate);
    put32(f, 12, s.frameCount);
    put32(f, 16, s.playFlags);
    put32(f, 20, nb);
    put32(f, 24, bonesAt);
    put32(f, 28, channelsAt);
    put32(f, 32, eventsAt);
    put32(f, 36, static_cast<u32>(s.events.size()));
    put32(f, 56, s.motionFrames);
    put32(f, 64, motionsAt);
    put32(f, 68, s.eventFrames);
    return f;
}

std::string dump(const BonesFile* b) {
    std::string s;
    char buf[400];
    auto add = [&](const char* fmt, auto... a) {
        snprintf(buf, sizeof buf, fmt, a...);
        s += buf;
    };
    add("rate %u\nframes %d\nflags", b->frameRate, b->frameCount);
    if (b->playFlags & BONEFILE_LOOP) s += " loop";
    if (b->playFlags & BONEFILE_POSITIONS) s += " positions";
    if (b->playFlags & ~3u) add(" 0x%x", b->playFlags & ~3u);
    add("\nmotionframes %u\neventframes %u\n", b->framesPerMotion, b->framesPerEvent);
    for (u32 i = 0; i < b->boneCount; ++i) {
        f32 off[3];
        bonefile_Offset(b, i, off);
        FloatMatrix3 r;
        bonefile_Rest(b, i, &r);
        const i32 parent = bonefile_Parent(b, i), related = bonefile_Related(b, i);
        add("bone %s %s %.9g %.9g %.9g matrix", bonefile_BoneName(b, i), parent >= 0 ? bonefile_BoneName(b, parent) : "-",
            static_cast<double>(off[0]), static_cast<double>(off[1]), static_cast<double>(off[2]));
        for (f32 v : r.m) add(" %.9g", static_cast<double>(v));
        add(" flags 0x%x", bonefile_BoneFlags(b, i));
        if (related >= 0) add(" related %s", bonefile_BoneName(b, related));
        s += '\n';
    }
    for (u32 i = 0; i < b->boneCount; ++i)
        for (u32 k = 0; k < bonefile_KeyCount(b, i); ++k) {
            Quat q = bonefile_Key(b, i, k);
            add("key %s %u %.9g %.9g %.9g %.9g\n", bonefile_BoneName(b, i), bonefile_KeyDuration(b, i, k),
                static_cast<double>(q.x), static_cast<double>(q.y), static_cast<double>(q.z), static_cast<double>(q.w));
        }
    if (b->playFlags & BONEFILE_POSITIONS)
        for (i32 f = 0; f < b->frameCount; ++f)
            for (u32 i = 0; i < b->boneCount; ++i) {
                f32 p[3];
                bonefile_FramePosition(b, i, f, p);
                add("position %s %d %.9g %.9g %.9g\n", bonefile_BoneName(b, i), f, static_cast<double>(p[0]),
                    static_cast<double>(p[1]), static_cast<double>(p[2]));
            }
    for (u32 i = 0; i < b->motionCount; ++i) {
        BoneMotion m = bonefile_Motion(b, i);
        add("motion %.9g %u %.9g %.9g %.9g\n", static_cast<double>(m.a), m.word, static_cast<double>(m.b),
            static_cast<double>(m.c), static_cast<double>(m.d));
    }
    for (u32 e = 0; e < b->eventCount; ++e) {
        const u8* entry = bonefile_EventEntry(b, e);
        s += "event";
        for (u32 i = 0; i < bonefile_EventCount(b, entry); ++i) add(" %u", bonefile_EventId(b, entry, i));
        s += '\n';
    }
    return s;
}

bool buildFile(const fs::path& src, const fs::path& out) {
    std::string text;
    if (!tool_ReadHostFile(src, &text)) {
        fprintf(stderr, "gunship-data: cannot read %s\n", src.c_str());
        return false;
    }
    std::vector<u8> f;
    try {
        f = write(parse(text));
    } catch (const std::runtime_error& e) {
        fprintf(stderr, "gunship-data: %s:%s\n", src.c_str(), e.what());
        return false;
    }
    // The game's reader must take it.
    BonesFile* b = bonefile_LoadBonesImage(f.data(), static_cast<u32>(f.size()), src.c_str());
    if (!b) {
        fprintf(stderr, "gunship-data: %s: the game cannot read the bones file (see errorlog.txt)\n", src.c_str());
        return false;
    }
    bonefile_Free(b);
    std::ofstream o(out, std::ios::binary);
    o.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    if (!o) {
        fprintf(stderr, "gunship-data: cannot write %s\n", out.c_str());
        return false;
    }
    return true;
}

}  // namespace

int tool_Bad(int argc, char** argv) {
    if (argc == 4 && !strcmp(argv[1], "build")) {
        if (!tool_StartArenas(0x1000000, 0x100000, 0x100000)) return 1;
        bool ok = buildFile(argv[2], argv[3]);
        mem_Shutdown();
        return ok ? 0 : 1;
    }
    if ((argc == 3 || argc == 4) && !strcmp(argv[1], "dump")) {
        if (!tool_StartArenas(0x1000000, 0x100000, 0x100000)) return 1;
        BonesFile* b = bonefile_LoadBonesFile(argv[2]);
        if (!b) {
            fprintf(stderr, "gunship-data: %s: the game cannot read it (see errorlog.txt)\n", argv[2]);
            mem_Shutdown();
            return 1;
        }
        std::string text = dump(b);
        bonefile_Free(b);
        mem_Shutdown();
        if (argc == 4) {
            std::ofstream o(argv[3], std::ios::binary);
            o << text;
            return o ? 0 : 1;
        }
        fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    fputs("usage: gunship-data bad build SOURCE.txt OUT.bad   make a bones file from its source\n"
          "       gunship-data bad dump FILE.bad [OUT.txt]     the bones file as the game reads it\n",
          stderr);
    return 2;
}

int tool_BuildBones(const fs::path& src, const fs::path& out) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(src / "bones", ec))
        if (e.is_regular_file() && e.path().extension() == ".txt") files.push_back(e.path());
    if (ec) {
        fprintf(stderr, "gunship-data: cannot read %s: %s\n", (src / "bones").c_str(), ec.message().c_str());
        return 1;
    }
    fs::path stage;
    if (!tool_MakeArchiveStage(out, &stage)) return 1;
    if (!tool_StartArenas(0x1000000, 0x100000, 0x100000)) return 1;
    bool ok = true;
    for (const fs::path& p : files)
        if (!(ok = buildFile(p, stage / (p.stem().string() + ".bad")))) break;
    mem_Shutdown();
    return ok ? 0 : 1;
}
