// Bones files: the reader over files the content tool made from readable sources, the
// checks that refuse a damaged file (logged, so the animation maps fall back), and the
// tool's dump, which builds back to the same bytes.
#include <cstring>
#include <functional>
#include <string>

#include "tests/units/units_fixture.h"

namespace {

// Builds the value from four bytes, low byte first, so the result doesn't depend on the host's
// byte order. The u8 casts matter where char is signed: a byte of 0xF0 would otherwise widen to
// 0xFFFFFFF0 and spoil the higher bytes. Bytes at to at + 3 must exist.
u32 word(const std::string& f, size_t at) {
    return u32(u8(f[at])) | u32(u8(f[at + 1])) << 8 | u32(u8(f[at + 2])) << 16 | u32(u8(f[at + 3])) << 24;
}
// The inverse of word(): it overwrites four bytes in place, low byte first, and never grows the
// string, so the field must already be there.
void setWord(std::string* f, size_t at, u32 v) {
    for (int b = 0; b < 4; ++b) (*f)[at + b] = char(v >> (8 * b));
}

class BonesFileTest : public UnitsTest {
protected:
    // A file read back from the bytes given.
    static BonesFile* read(const std::string& bytes, const char** why = nullptr) {
        // Goes straight to the buffer reader, with no file on disk and no log; a refusal is told
        // through why, which may be left null. A file that is returned belongs to the caller, who
        // frees it.
        return bonefile_ReadBuffer(bytes.data(), static_cast<u32>(bytes.size()), "test.bad", why);
    }
};

TEST_F(BonesFileTest, TheToolsFileReadsBackField) {
    ASSERT_NO_FATAL_FAILURE(bones("walk8"));
    BonesFile* f = bonefile_LoadBonesFile("walk8.bad");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, "walk8.bad");
    EXPECT_EQ(f->frameRate, 60u);
    EXPECT_EQ(f->frameCount, 8);
    EXPECT_EQ(f->flags, BONEFILE_LOOP);
    ASSERT_EQ(f->boneCount, 2u);
    EXPECT_STREQ(f->bones[0].name, "ROOT");
    EXPECT_EQ(f->bones[0].parent, -1);
    EXPECT_STREQ(f->bones[1].name, "ARM");
    EXPECT_EQ(f->bones[1].parent, 0);
    EXPECT_EQ(f->bones[1].skin, BONEFILE_SKINNED | 1u << 24);
    EXPECT_FLOAT_EQ(f->bones[1].offset[0], 0.5f);
    // Element 4 of the row-major 3x3 is the middle of the diagonal, which is 1 when the bone has
    // no rest turn.
    EXPECT_FLOAT_EQ(f->bones[1].rest.m[4], 1.0f);
    ASSERT_EQ(f->channels[1].keyCount, 3);
    EXPECT_EQ(f->channels[1].durations[0], 4);
    // Key 0 lasts 4 frames, so key 1 is reached at frame 4; the last key has nothing to run to and
    // carries 0. Key 1's w is cos 45 degrees, half the angle of a 90 degree turn.
    EXPECT_EQ(f->channels[1].durations[2], 0);
    EXPECT_FLOAT_EQ(f->channels[1].keys[1].w, 0.70710678f);
    ASSERT_EQ(f->eventCount, 4u);
    EXPECT_EQ(f->framesPerEvent, 2u);
    ASSERT_EQ(f->events[1].count, 2u);
    EXPECT_EQ(f->events[1].ids[1], 3);
    EXPECT_EQ(f->events[2].count, 0u);
    EXPECT_EQ(f->framesPerMotion, 2u);
    // One record per 2 frames makes 4 for the 8 frames, and a fifth closes the last interval so
    // that frame 7 still has a record to interpolate towards. Events aren't interpolated, so 4
    // entries are enough.
    ASSERT_EQ(f->motionCount, 5u);
    EXPECT_EQ(f->motions[1].word, 16u);
    EXPECT_FLOAT_EQ(f->motions[1].f8, 1.0f);
    EXPECT_EQ(f->framePositions, nullptr);
    // The file holds "ARM", so the search ignores case.
    EXPECT_EQ(bonefile_FindBone(f, "arm"), &f->bones[1]);
    EXPECT_EQ(bonefile_FindBone(f, "leg"), nullptr);
    // One block of the bones group.
    EXPECT_EQ(test_MemHeader(f).id, BONEFILE_GROUP);
    bonefile_Free(f);
    EXPECT_EQ(errorLog(), "");
}

TEST_F(BonesFileTest, AMissingFileIsLogged) {
    EXPECT_EQ(bonefile_LoadBonesFile("nothere.bad"), nullptr);
    EXPECT_TRUE(logged("bonefile_LoadBonesFile: Couldn't find nothere.bad")) << errorLog();
}

// Every offset, count and reference is held against the file; one wrong word refuses it.
TEST_F(BonesFileTest, ADamagedFileIsRefusedAndLogged) {
    ASSERT_NO_FATAL_FAILURE(bones("walk8"));
    const std::string good = test_ReadFile(dir.file("walk8.bad"));
    ASSERT_FALSE(good.empty());
    // The header words at 24, 28 and 32 are file offsets of the tables. They are taken from the
    // undamaged bytes because the cases below aim at fields inside a record, such as the key count
    // 12 bytes into channel 0.
    const u32 bonesAt = word(good, 24), channelsAt = word(good, 28), eventsAt = word(good, 32);
    struct Case {
        const char* what;
        std::function<void(std::string*)> damage;
    } cases[] = {
        {"shorter than its header", [](std::string* f) { f->resize(60); }},
        {"no frames", [](std::string* f) { setWord(f, 12, 0); }},
        {"negative frames", [](std::string* f) { setWord(f, 12, 0xFFFFFFF0u); }},
        {"bones past the end", [](std::string* f) { setWord(f, 20, 0x10000000u); }},
        {"bone records outside", [&](std::string* f) { setWord(f, 24, u32(f->size()) - 50); }},
        {"channels outside", [&](std::string* f) { setWord(f, 28, u32(f->size()) - 4); }},
        {"negative key count", [&](std::string* f) { setWord(f, channelsAt + 12, 0x80000000u); }},
        {"too many keys", [&](std::string* f) { setWord(f, channelsAt + 12, 100000); }},
        {"durations outside", [&](std::string* f) { setWord(f, channelsAt + 16, 0xFFFFFFF0u); }},
        {"rotations outside", [&](std::string* f) { setWord(f, channelsAt + 20, u32(f->size()) - 8); }},
        {"events outside", [&](std::string* f) { setWord(f, 36, 0x20000000u); }},
        {"event ids outside", [&](std::string* f) { setWord(f, eventsAt + 4, u32(f->size())); }},
        {"motion short", [](std::string* f) { setWord(f, 12, 1000); }},
        {"motion offset outside", [&](std::string* f) { setWord(f, 64, u32(f->size()) + 20); }},
        {"parent not a record", [&](std::string* f) { setWord(f, bonesAt + 100 + 44, bonesAt + 4); }},
        {"parent past the bones", [&](std::string* f) { setWord(f, bonesAt + 100 + 44, bonesAt + 200); }},
        {"related not a record", [&](std::string* f) { setWord(f, bonesAt + 40, 7); }},
        {"positions without room",
         [](std::string* f) {
             // The flag promises a position for each frame, and 100000 of them can't fit in this
             // small file.
             setWord(f, 16, BONEFILE_LOOP | BONEFILE_FRAME_POSITIONS);
             setWord(f, 12, 100000);
             setWord(f, 56, 0);  // no motion, so only the positions need the frames
         }},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy; otherwise an earlier fault would still be there and
        // could cause the refusal in place of the one being tried.
        std::string bad = good;
        c.damage(&bad);
        const char* why = nullptr;
        EXPECT_EQ(read(bad, &why), nullptr) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
    }
    // Through the file manager the reason goes to the error log.
    std::string bad = good;
    // An offset this near the top of 32 bits wraps when a size is added: 0xFFFFFFF0 + 16 is 0. The
    // refusal therefore has to hold without trusting a 32-bit sum.
    setWord(&bad, 28, 0xFFFFFFF0u);
    ASSERT_TRUE(test_WriteFile(dir.file("broken.bad"), bad));
    EXPECT_EQ(bonefile_LoadBonesFile("broken.bad"), nullptr);
    EXPECT_TRUE(logged("bonefile_LoadBonesFile: broken.bad is damaged: rotation channels outside the file")) << errorLog();
}

TEST_F(BonesFileTest, NamesEndInsideTheirFieldAndBoneZeroHasNoParent) {
    ASSERT_NO_FATAL_FAILURE(bones("walk8"));
    std::string f = test_ReadFile(dir.file("walk8.bad"));
    const u32 bonesAt = word(f, 24);
    // A name running over all 32 bytes of its field, and bone 0 naming bone 1 its parent.
    memset(&f[bonesAt + 100], 'k', 32);
    // Bone records are 100 bytes apart and hold the parent at 44 as a file offset, so this points
    // at a proper record and isn't refused as damage. The reader still gives bone 0 the parent -1.
    setWord(&f, bonesAt + 44, bonesAt + 100);
    BonesFile* b = read(f);
    ASSERT_NE(b, nullptr);
    // The 32nd byte makes way for the terminator, leaving 31 letters, which the reader turns to
    // upper case. The skin word checked next shows that the long name didn't spill into other
    // fields.
    EXPECT_EQ(std::string(b->bones[1].name), std::string(31, 'K'));
    EXPECT_EQ(b->bones[1].skin, BONEFILE_SKINNED | 1u << 24);
    EXPECT_EQ(b->bones[0].parent, -1);
    bonefile_Free(b);
}

// The motion table may hold exactly what the frames need: the record after the last is
// then the last one again.
TEST_F(BonesFileTest, MotionRecordsAsManyAsTheFramesNeed) {
    ASSERT_NO_FATAL_FAILURE(bones("walk8"));
    std::string f = test_ReadFile(dir.file("walk8.bad"));
    // Cutting the file changes the motion count with no header word touched, so the count follows
    // from the file's length. Of 5 records 4 remain, just the 8 / 2 the frames need; the second
    // cut leaves 3, and the file is refused.
    f.resize(f.size() - BONEFILE_MOTION_SIZE);  // the motion records come last
    BonesFile* b = read(f);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->motionCount, 4u);
    bonefile_Free(b);
    f.resize(f.size() - BONEFILE_MOTION_SIZE);
    EXPECT_EQ(read(f), nullptr);
}

TEST_F(BonesFileTest, DumpBuildsBackToTheSameBytes) {
    for (const char* name : {"walk8", "spin", "once4"}) {
        ASSERT_NO_FATAL_FAILURE(bones(name));
        std::string text;
        ASSERT_EQ(test_RunDataTool(std::string("bad dump '") + dir.file(std::string(name) + ".bad") + "'", &text), 0);
        ASSERT_TRUE(test_WriteFile(dir.file("again.txt"), text));
        ASSERT_EQ(test_RunDataTool("bad build '" + dir.file("again.txt") + "' '" + dir.file("again.bad") + "'"), 0);
        // Equal bytes mean the text loses nothing: floats have to be printed with enough digits to
        // read back to the same bits, and the tables laid out in the same order.
        EXPECT_EQ(test_ReadFile(dir.file("again.bad")), test_ReadFile(dir.file(std::string(name) + ".bad"))) << name;
    }
}

// The tool must exit with a nonzero status for each source. In the motion case 8 frames at one
// record per 2 need at least 4 records and get 1; in the key case 70000 is more than the 65535 a
// 16-bit duration can hold.
TEST_F(BonesFileTest, TheToolRefusesAnUnsoundSource) {
    for (const char* source : {"rate 30\n",                                     // no frames
                               "frames 4\nbone A parent B\n  key 4 0 0 0 1\n",  // no bone B
                               "frames 8\nmotion_every 2\nmotion 0 0 0 0 0\n",  // too few records
                               "frames 4\nbone A\n  key 70000 0 0 0 1\n",      // a duration past 16 bits
                               "frames 4\nwobble\n"}) {
        ASSERT_TRUE(test_WriteFile(dir.file("bad.txt"), source));
        EXPECT_NE(test_RunDataTool("bad build '" + dir.file("bad.txt") + "' '" + dir.file("bad.bad") + "'"), 0) << source;
    }
}

}  // namespace
