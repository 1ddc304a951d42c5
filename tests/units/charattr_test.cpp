// Character attributes: charattr.def's sections and keys, the attribute reads and writes
// with their switches, AllowableAttribSet, the record image and its CRC (the same in the
// content tool's process), the derived factors, the developer page and the demo classes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "terrain/env.h"
#include "tests/units/units_fixture.h"

namespace {

// The numbers differ from one another, so a key stored under the wrong index shows up. HPBONUS has
// a fraction to reveal where it is cut to a whole number, PREF_WEAP fills two of its five slots,
// and Juggling is no known ability.
const char kFull[] =
    "[CHARACTER1]\n"
    "STRENGTH = 1.25\nSTEALTH = 2\nHPBONUS = 30.9\nMANABONUS = 4\n"
    "CRAWL_SPEED = 0.5\nRUN_SPEED = 1.5\nWALK_SPEED = 0.75\nSWIM_SPEED = 0.25\n"
    "RECOIL_MUTE = 0.9\nXHAIR_MUTE = 0.8\nXHAIRDX_MUTE = 0.7\nSCOPE_MUTE = 0.6\nRELOAD_MUTE = 1.1\n"
    "JUNGLE_CAMMO = 5310\nDESERT_CAMMO = 5311\nARCTIC_CAMMO = 5312\n"
    "PREF_WEAP = 3, 7\n"
    "ATTRIBUTES = Medic, autolob, Juggling\n";

class CharAttrTest : public UnitsTest {
protected:
    static i32 load(const std::string& text) { return charattr_LoadBuffer(text.data(), static_cast<u32>(text.size())); }
    // Starts from -99 so that a call which reports success without writing the value can't pass
    // for an attribute of 0.
    static f32 get(i32 cls, i32 index) {
        f32 v = -99.0f;
        EXPECT_EQ(charattr_GetAttrib(cls, index, &v), 1) << cls << " " << index;
        return v;
    }
    // Maps class number to checksum text from the tool's dump. A "class N" line sets the number
    // under which the following "  crc " line is stored, so the order of lines matters. Both
    // prefixes are six characters long, hence the same substr, and rfind from position 0 tests for
    // a prefix.
    static std::map<int, std::string> crcLines(const std::string& dump) {
        std::map<int, std::string> out;
        std::istringstream in(dump);
        int cls = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("class ", 0) == 0) cls = std::stoi(line.substr(6));
            if (line.rfind("  crc ", 0) == 0) out[cls] = line.substr(6);
        }
        return out;
    }
};

TEST_F(CharAttrTest, EveryKeyGoesToItsAttribute) {
    ASSERT_EQ(load(kFull), 1);
    struct Case {
        i32 index;
        f32 value;
    } cases[] = {{1, 1.25f},  {2, 2.0f},  {3, 30.9f},   {4, 4.0f},    {5, 0.5f},     {6, 1.5f},    {7, 0.75f},
                 {8, 0.25f},  {9, 0.9f},  {10, 0.8f},   {11, 0.6f},   {12, 0.7f},    {13, 1.1f},   {14, 5310.0f},
                 {15, 5311.0f}, {16, 5312.0f}, {17, 3.0f}, {18, 7.0f}, {19, 0.0f},   {21, 0.0f}};
    for (const Case& c : cases) EXPECT_EQ(get(1, c.index), c.value) << c.index;
    // The table counts from 0, so class 1 is entry 0. The unknown name in the list adds no bit and
    // doesn't stop the known ones from counting.
    EXPECT_EQ(charattr_Table[0].abilities, CHARATTR_MEDIC | CHARATTR_AUTOLOB);
    EXPECT_EQ(charattr_Table[0].classNumber, 1);
    EXPECT_TRUE(charattr_HasAbility(1, CHARATTR_MEDIC));
    EXPECT_FALSE(charattr_HasAbility(1, CHARATTR_KNIFEBONUS));
    // 9 selects record 1, 0 record 8.
    EXPECT_EQ(get(9, 1), 1.25f);
    f32 v;
    // Record 8 has no section in this text, so the read reports failure.
    EXPECT_EQ(charattr_GetAttrib(0, 1, &v), 0);
    // Readable indices run from 1 to 21. Index 0, the ability bits, can be written through
    // charattr_SetAttrib but not read here.
    for (i32 index : {0, 22, -1}) EXPECT_EQ(charattr_GetAttrib(1, index, &v), 0) << index;
}

TEST_F(CharAttrTest, ReadingStopsAtTheFirstMissingSection) {
    // Class 4 has a section, yet the gap at 3 ends the reading before it, so classes must be
    // numbered from 1 without holes.
    ASSERT_EQ(load("[CHARACTER1]\nSTRENGTH = 1\n[CHARACTER2]\nSTRENGTH = 2\n[CHARACTER4]\nSTRENGTH = 4\n"), 1);
    EXPECT_EQ(get(1, 1), 1.0f);
    EXPECT_EQ(get(2, 1), 2.0f);
    f32 v;
    EXPECT_EQ(charattr_GetAttrib(3, 1, &v), 0);
    EXPECT_EQ(charattr_GetAttrib(4, 1, &v), 0);
    // Absent keys read as 0 in a section that is there.
    EXPECT_EQ(get(2, 6), 0.0f);
}

TEST_F(CharAttrTest, ValuesAreReadAsTheirLeadingNumber) {
    // The first of two equal keys wins, so STRENGTH is 2. Text after a number is ignored, text
    // without one gives 0, and 1e99 overflows to infinity. The camouflage keys are unsigned whole
    // numbers: -1 wraps to 4294967295, which as a float is 4294967296. PREF_WEAP also splits at
    // spaces and drops a sixth entry, so index 21 holds 5.
    ASSERT_EQ(load("[CHARACTER1]\nSTRENGTH = 2\nSTRENGTH = 3\nSTEALTH = 1.5abc\nHPBONUS = 1e3\nMANABONUS = -.5\n"
                   "CRAWL_SPEED = abc\nRUN_SPEED = +2 ; a comment\nWALK_SPEED = 1e99\nSWIM_SPEED = 3.5e-2\n"
                   "JUNGLE_CAMMO = 12x\nDESERT_CAMMO = -1\nPREF_WEAP = 1 2 3 4 5 6\n"),
              1);
    struct Case {
        i32 index;
        f32 value;
    } cases[] = {{1, 2.0f},  {2, 1.5f},  {3, 1000.0f}, {4, -0.5f}, {5, 0.0f}, {6, 2.0f}, {7, HUGE_VALF},
                 {8, 0.035f}, {14, 12.0f}, {15, 4294967295.0f}, {17, 1.0f}, {21, 5.0f}};
    for (const Case& c : cases) EXPECT_EQ(get(1, c.index), c.value) << c.index;
}

// ATTRIBUTES is looked up after PREF_WEAP; a section without PREF_WEAP searches itself
// and never takes the next class's.
TEST_F(CharAttrTest, AttributesBelongToTheirOwnSection) {
    ASSERT_EQ(load("[CHARACTER1]\nATTRIBUTES = Medic\nSTRENGTH = 1\n"
                   "[CHARACTER2]\nPREF_WEAP = 4\nATTRIBUTES = WaterGirl, AutoScope\n"
                   "[CHARACTER3]\nATTRIBUTES = KnifeBonus\nPREF_WEAP = 2\n"),
              1);
    // Had the search for PREF_WEAP run on into the next section, class 1 would have picked up
    // WaterGirl and AutoScope from class 2.
    EXPECT_EQ(charattr_Table[0].abilities, CHARATTR_MEDIC);
    EXPECT_EQ(charattr_Table[1].abilities, CHARATTR_WATERGIRL | CHARATTR_AUTOSCOPE);
    // Written before PREF_WEAP: not seen.
    EXPECT_EQ(charattr_Table[2].abilities, 0u);
    for (const char* name : {"autoscope", "SPREADBONUS", "KnifeBonus", "medic", "AutoLob", "WaterGirl"})
        EXPECT_NE(charattr_FindAbility(name), 0u) << name;
    // Empty, null and unknown names give 0, which adds no bit when combined with others.
    EXPECT_EQ(charattr_FindAbility(""), 0u);
    EXPECT_EQ(charattr_FindAbility(nullptr), 0u);
    EXPECT_EQ(charattr_FindAbility("Flying"), 0u);
}

TEST_F(CharAttrTest, AMissingFileLeavesEveryClassInvalid) {
    // Loads good records first, so that the failed load has something to invalidate; the loop then
    // shows that old values don't survive it.
    ASSERT_EQ(load(kFull), 1);
    EXPECT_EQ(charattr_Load(), 0);
    EXPECT_TRUE(logged("Server ERROR! Could not load charattr definitions.")) << errorLog();
    f32 v;
    for (i32 n = 1; n <= 8; ++n) {
        EXPECT_EQ(charattr_GetAttrib(n, 1, &v), 0);
        EXPECT_EQ(charattr_RecordCrc(n, 0), 0u);
        EXPECT_EQ(charattr_HasAbility(n, CHARATTR_MEDIC), 0);
    }
}

TEST_F(CharAttrTest, WritesAndTheSwitches) {
    ASSERT_EQ(load(kFull), 1);
    // The camouflage at index 14 refuses writes, while RELOAD_MUTE at 13 takes them.
    EXPECT_EQ(charattr_SetAttrib(1, 14, 1.0f), 0);
    EXPECT_EQ(charattr_SetAttrib(1, 13, 2.5f), 1);
    EXPECT_EQ(get(1, 13), 2.5f);
    // Index 0 is a bit mask, so the float is cut to a whole number: 9.7 becomes 9, bits 1 and 8.
    EXPECT_EQ(charattr_SetAttrib(1, 0, 9.7f), 1);
    EXPECT_EQ(charattr_Table[0].abilities, 9u);
    EXPECT_EQ(charattr_SetAttrib(2, 1, 1.0f), 0);  // no such class
    // The options that switch an attribute off: the value first, then the switch, which
    // refuses later writes and every read.
    for (i32 n = 1; n <= 5; ++n) charattr_SetAttrib(n, 0, 0.0f);
    // The zeros had to be written before this: with the switch off, charattr_SetAttrib refuses and
    // the old bits would stay in the table.
    charattr_EnableAttrib(0, 0);
    EXPECT_EQ(charattr_Table[0].abilities, 0u);
    EXPECT_EQ(charattr_SetAttrib(1, 0, 8.0f), 0);
    // Written past the setter to show that the switch also hides bits that are present. Turning it
    // back on uncovers them again.
    charattr_Table[0].abilities = CHARATTR_MEDIC;
    EXPECT_EQ(charattr_HasAbility(1, CHARATTR_MEDIC), 0);
    EXPECT_EQ(charattr_AbilitiesEnabled(), 0);
    charattr_EnableAttrib(0, 1);
    EXPECT_EQ(charattr_HasAbility(1, CHARATTR_MEDIC), 1);
    // Scope sway: prone a fifth, doubled on a ladder; not readable, 0 and 1.0.
    dcb soldier{};
    soldier.characterId = 1;
    f32 sway = 0.0f;
    EXPECT_EQ(charattr_GetScopeSway(&soldier, &sway), 1);
    EXPECT_EQ(sway, 0.6f);
    soldier.stance = 32;
    soldier.flags = 0x400000;
    charattr_GetScopeSway(&soldier, &sway);
    // SCOPE_MUTE 0.6 times 0.2 times 2 gives 0.24. The comparison is exact, so the order of the
    // float products matters.
    EXPECT_EQ(sway, 0.6f * 0.2f * 2.0f);
    charattr_EnableAttrib(CHARATTR_SCOPE_MUTE, 0);
    EXPECT_EQ(charattr_GetScopeSway(&soldier, &sway), 0);
    // A refused read still writes 1.0, so a caller that multiplies by the result without looking
    // at the return value changes nothing.
    EXPECT_EQ(sway, 1.0f);
    EXPECT_EQ(charattr_RecoilAttribEnabled(), 1);
    charattr_EnableAttrib(CHARATTR_RECOIL_MUTE, 0);
    EXPECT_EQ(charattr_RecoilAttribEnabled(), 0);
}

TEST_F(CharAttrTest, AllowableAttribSetCarriesTheSwitches) {
    struct Case {
        u32 byte;
        std::vector<i32> switches;
    } cases[] = {{0, {5, 6, 7, 8}}, {1, {0}},  {2, {10}}, {3, {9}},  {4, {11}},
                 {5, {13}},         {6, {1}},  {7, {17, 18, 19, 20, 21}}, {8, {3}}, {9, {4}}};
    for (const Case& c : cases) {
        // Cleared for each case, so that a switch found on can only come from the byte just set.
        // The inner loop looks at all the switches, not just the listed ones, to catch a byte that
        // spills into a neighbour.
        memset(charattr_Switches, 0, sizeof charattr_Switches);
        u8 body[CHARATTR_ALLOWABLE_SIZE] = {};
        body[c.byte] = 1;
        charattr_SetAllowable(body);
        for (i32 s = 0; s < CHARATTR_SWITCHES; ++s) {
            const bool on = std::find(c.switches.begin(), c.switches.end(), s) != c.switches.end();
            EXPECT_EQ(charattr_Switches[s] != 0, on) << "byte " << c.byte << " switch " << s;
        }
        u8 back[CHARATTR_ALLOWABLE_SIZE] = {};
        charattr_GetAllowable(back);
        EXPECT_EQ(memcmp(back, body, sizeof body), 0) << c.byte;
    }
    // Switches 2, 12 and 14 to 16 are not carried; a null body changes nothing.
    memset(charattr_Switches, 0, sizeof charattr_Switches);
    for (i32 s : {2, 12, 14, 15, 16}) charattr_Switches[s] = 1;
    // Left uninitialised on purpose of the check below: charattr_GetAllowable has to write each
    // byte itself, zeros included, for the loop to find them 0.
    u8 body[CHARATTR_ALLOWABLE_SIZE];
    charattr_GetAllowable(body);
    for (u8 b : body) EXPECT_EQ(b, 0);
    charattr_SetAllowable(nullptr);
    charattr_GetAllowable(nullptr);
    EXPECT_EQ(charattr_Switches[2], 1u);
}

TEST_F(CharAttrTest, TheRecordImageAndItsCrc) {
    ASSERT_EQ(load(kFull), 1);
    u8 image[CHARATTR_IMAGE_SIZE];
    charattr_BuildImage(1, image);
    auto at = [&](u32 o) { return u32(image[o]) | u32(image[o + 1]) << 8 | u32(image[o + 2]) << 16 | u32(image[o + 3]) << 24; };
    auto bits = [](f32 f) {
        u32 b;
        memcpy(&b, &f, 4);
        return b;
    };
    EXPECT_EQ(at(0), 1u);
    EXPECT_EQ(image[4], 1);
    // The bytes after the class byte have to be zero and not leftovers, because the checksum runs
    // over the whole image.
    EXPECT_EQ(image[5] | image[6] | image[7], 0);
    EXPECT_EQ(at(8), bits(1.25f));    // STRENGTH
    EXPECT_EQ(at(40), bits(0.9f));    // RECOIL_MUTE
    // The image follows the record's layout, not the attribute indices: index 13 sits at 44,
    // between indices 9 and 10. Moving a field would change each class's CRC.
    EXPECT_EQ(at(44), bits(1.1f));    // RELOAD_MUTE, index 13, next in the record
    EXPECT_EQ(at(48), bits(0.8f));    // XHAIR_MUTE
    EXPECT_EQ(at(52), bits(0.7f));    // XHAIRDX_MUTE
    EXPECT_EQ(at(56), bits(0.6f));    // SCOPE_MUTE
    EXPECT_EQ(at(60), CHARATTR_MEDIC | CHARATTR_AUTOLOB);
    // The camouflage and weapon slots are stored as integers, unlike the floats before them, so
    // they are compared directly and not through bits().
    EXPECT_EQ(at(64), 5310u);
    EXPECT_EQ(at(72), 5312u);
    EXPECT_EQ(at(76), 3u);
    EXPECT_EQ(at(80), 7u);
    for (u32 o = 84; o < CHARATTR_IMAGE_SIZE; ++o) EXPECT_EQ(image[o], 0) << o;
    EXPECT_EQ(charattr_RecordCrc(1, 0), util_Crc32(image, sizeof image));
    // The second argument is XORed into the finished CRC, so passing 0 gives the plain checksum.
    EXPECT_EQ(charattr_RecordCrc(1, 0x12345678), util_Crc32(image, sizeof image) ^ 0x12345678);
    // Class 9 selects record 1, whose class byte is 1: no checksum.
    EXPECT_EQ(charattr_RecordCrc(9, 0), 0u);
    EXPECT_EQ(charattr_RecordCrc(2, 0), 0u);
}

TEST_F(CharAttrTest, DerivedFactors) {
    ASSERT_EQ(load(kFull), 1);
    dcb o{};
    o.characterId = 1;
    // The stance bits from 3 up select the gait: 1 walks at 0.75, 2 and 3 run at 1.5, and 0 leaves
    // the speed alone. Bit 32 means prone and takes the crawl speed 0.5 even with the run gait
    // set, so 1000 becomes 500. Below the water level the swim speed 0.25 wins over running and
    // gives 250.
    struct Case {
        u32 stance;
        i32 z;
        i32 expected;
    } speeds[] = {{0, 0, 1000}, {1 << 3, 0, 750}, {2 << 3, 0, 1500}, {3 << 3, 0, 1500}, {32 | 2 << 3, 0, 500},
                  {2 << 3, -0x20000, 250}};
    // Puts the surface below z 0 but above the last case's -0x20000, so just that case is in the
    // water.
    env_WaterLevel = -0x10000;
    for (const Case& c : speeds) {
        o.stance = c.stance;
        o.place.z = c.z;
        EXPECT_EQ(charattr_SpeedFactor(&o, 1000), c.expected) << c.stance << " " << c.z;
    }
    // Character id 0 selects a record that wasn't loaded, and the speed then passes through
    // unchanged.
    dcb classless{};
    classless.stance = 2 << 3;
    EXPECT_EQ(charattr_SpeedFactor(&classless, 1000), 1000);
    EXPECT_EQ(charattr_HpBonus(&o), 0);  // not a player's object
    o.flags = DCB_HUMAN;
    // 30.9 is cut to 30, not rounded to 31.
    EXPECT_EQ(charattr_HpBonus(&o), 30);
    EXPECT_EQ(charattr_ManaBonus(&o), 4);
    EXPECT_EQ(charattr_ReloadTime(&o, 100), 110);
    EXPECT_EQ(charattr_XhairFactor(&o), 0.8f);
    f32 time = 0;
    o.thinkTimer = 310;
    charattr_TimeFactor(&o, &time);
    EXPECT_EQ(time, 1.5f);
    // With no object the factor is a neutral 1.0.
    charattr_TimeFactor(nullptr, &time);
    EXPECT_EQ(time, 1.0f);
    weapon_ResetTable();
    // Weapons number from 1 in the order of the text. B is there to make C number 3, which is in
    // the class's PREF_WEAP. A and C have the same bobble, so the difference between 9 and 4.5
    // comes from that preference alone.
    std::string text = "weapon A\n recoil_bobble 10\nend\nweapon B\nend\nweapon C\n recoil_bobble 10\nend\n";
    ASSERT_EQ(loadWeapons(text), 0);
    EXPECT_EQ(charattr_RecoilFor(&o, 1), 10.0f * 0.9f);
    EXPECT_EQ(charattr_RecoilFor(&o, 3), 10.0f * 0.9f * 0.5f);  // one of the class's own weapons
}

TEST_F(CharAttrTest, TheDeveloperPage) {
    ASSERT_EQ(load(kFull), 1);
    dcb me{};
    me.characterId = 1;
    player_State.object = &me;
    charattr_EnableAttrib(2, 0);
    char line[96];
    charattr_DebugPageText(0, line, sizeof line);
    EXPECT_STREQ(line, "CharAttr Display - Character (1) Sniper");
    charattr_DebugPageText(1, line, sizeof line);
    EXPECT_STREQ(line, "[Attribbute Array]");
    charattr_DebugPageText(2, line, sizeof line);
    EXPECT_STREQ(line, "000 -   Is Allowed Value: 0.00");
    charattr_DebugPageText(3, line, sizeof line);
    EXPECT_STREQ(line, "001 -   Is Allowed Value: 1.25");
    charattr_DebugPageText(4, line, sizeof line);
    EXPECT_STREQ(line, "002 -  Not Allowed Value: 0.00");
    // Class 7 has no section in this text, yet the heading still gets a name, so it comes from the
    // class number and not from the record.
    me.characterId = 7;
    charattr_DebugPageText(0, line, sizeof line);
    EXPECT_STREQ(line, "CharAttr Display - Character (7) Fucked up");
}

// The demo classes from ravero.pff, and the same CRCs in the content tool's process.
TEST_F(CharAttrTest, TheDemoClassesAndTwoProcesses) {
    ASSERT_NO_FATAL_FAILURE(mountDemo());
    ASSERT_EQ(charattr_Load(), 1);
    f32 v;
    for (i32 n = 1; n <= 5; ++n) EXPECT_EQ(charattr_GetAttrib(n, 1, &v), 1) << n;
    EXPECT_EQ(charattr_GetAttrib(6, 1, &v), 0);
    EXPECT_TRUE(charattr_HasAbility(1, CHARATTR_AUTOSCOPE));
    EXPECT_TRUE(charattr_HasAbility(3, CHARATTR_MEDIC));
    EXPECT_TRUE(charattr_HasAbility(5, CHARATTR_AUTOLOB));
    EXPECT_EQ(get(4, CHARATTR_SWIM_SPEED), 1.6f);
    std::string out;
    // The tool loads the definitions again in its own process, so equal checksums mean that the
    // image holds nothing tied to one run, such as pointers or stray padding.
    ASSERT_EQ(test_RunDataTool("charattr dump --game '" + dir.path + "/data'", &out), 0);
    std::map<int, std::string> crcs = crcLines(out);
    for (i32 n = 1; n <= 5; ++n) {
        char mine[16];
        // Eight lower-case hex digits with leading zeros, because the result is compared as text
        // with the tool's line.
        snprintf(mine, sizeof mine, "%08x", charattr_RecordCrc(n, 0));
        // A class missing from the dump gives an empty string here, which fails the comparison and
        // prints the dump.
        EXPECT_EQ(crcs[n], mine) << n << out;
    }
    EXPECT_EQ(errorLog(), "");
}

}  // namespace
