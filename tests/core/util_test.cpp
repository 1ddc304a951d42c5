#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/util.h"
#include "net/net_hooks.h"
#include "tests/support/testutil.h"

namespace {

// Runs a test inside a fresh folder, for the files the module writes in the working folder.
class InTempDir : public ::testing::Test {
protected:
    // The old folder is saved before the change, since TearDown needs it to get back. A failed
    // ASSERT here keeps the test body from running in the wrong folder.
    void SetUp() override {
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof(buf)), nullptr);
        oldDir = buf;
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
    }
    void TearDown() override {
        // The switch is a global, so leaving it on would let later tests write a log. The process
        // also leaves the temporary folder before the dir member is destroyed.
        util_ErrorLogSwitch = 0;
        EXPECT_EQ(chdir(oldDir.c_str()), 0);
    }
    TempDir dir;
    std::string oldDir;
};

// Builds a fixed time for the log. The weekday and milliseconds stay zero because the stamp shows
// neither.
SYSTEMTIME at(int year, int month, int day, int hour, int minute, int second) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = static_cast<WORD>(month);
    t.wDay = static_cast<WORD>(day);
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = static_cast<WORD>(minute);
    t.wSecond = static_cast<WORD>(second);
    return t;
}

}  // namespace

using UtilErrorLog = InTempDir;

TEST_F(UtilErrorLog, EntriesEndInTheirTimeStampAndAppend) {
    ASSERT_TRUE(test_WriteFile("errorlog.txt", "old run\r\n"));
    util_ResetErrorLog(1);
    EXPECT_EQ(test_ReadFile("errorlog.txt"), "");  // deleted at the start

    // Month, day and hour are written without padding, minute and second with two digits: 14, 5, 9
    // gives 14:05:09, and 9, 0, 0 gives 9:00:00.
    EXPECT_EQ(util_ErrorLogAt("Bad value", at(2001, 3, 7, 14, 5, 9)), 1);
    // The text is written as it stands, never as a format.
    EXPECT_EQ(util_ErrorLogAt("100%s done", at(2001, 12, 31, 9, 0, 0)), 1);
    EXPECT_EQ(test_ReadFile("errorlog.txt"),
              "Bad value - 3/7/2001, 14:05:09\r\n"
              "100%s done - 12/31/2001, 9:00:00\r\n");
}

TEST_F(UtilErrorLog, WritesNothingWhileOff) {
    util_ResetErrorLog(0);
    EXPECT_EQ(util_ErrorLog("nothing"), 0);
    EXPECT_EQ(util_ErrorLogAt("nothing", at(2001, 3, 7, 14, 5, 9)), 0);
    // access returns 0 when the file exists, so a nonzero result shows that no log was created.
    EXPECT_NE(access("errorlog.txt", F_OK), 0);
    util_WritePuntLog();  // must not fail without a network session
}

TEST_F(UtilErrorLog, StampsTheLocalTime) {
    util_ResetErrorLog(1);
    EXPECT_EQ(util_ErrorLog("Starting flagmatch"), 1);
    std::string line = test_ReadFile("errorlog.txt");
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    // The real clock cannot be predicted, so the line is parsed and its values are checked for
    // range. All six numbers must be read for the layout to count as right.
    ASSERT_EQ(std::sscanf(line.c_str(), "Starting flagmatch - %d/%d/%d, %d:%d:%d", &month, &day, &year, &hour,
                          &minute, &second),
              6)
        << line;
    EXPECT_GE(year, 2024);
    EXPECT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 31);
    EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
}

// This form of CRC-32 starts at 0xFFFFFFFF, takes the high bit first and does not invert the
// result, so empty input gives the start value back. The common zip checksum gives other values
// for the same text.
TEST(UtilCrc32, GivesTheMpeg2Values) {
    struct Case {
        const char* bytes;
        u32 crc;
    } cases[] = {
        {"123456789", 0x0376E6E7u},
        {"abc", 0x9B73448Cu},
        {"", 0xFFFFFFFFu},
    };
    for (const Case& c : cases) EXPECT_EQ(util_Crc32(c.bytes, std::strlen(c.bytes)), c.crc) << c.bytes;
    EXPECT_EQ(util_Crc32(nullptr, 0), 0xFFFFFFFFu);
}

TEST(UtilCrc32, MatchesTheBitwiseDefinitionOnEveryByte) {
    // Compares the table with the shift-register definition over all 256 byte values.
    std::vector<u8> data(1024);
    // Multiplying by 7, an odd number, makes each run of 256 indexes pass through all 256 byte
    // values. The added i >> 8 shifts the later runs by 1, 2 and 3, so the four runs differ.
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<u8>(i * 7 + (i >> 8));
    u32 crc = 0xFFFFFFFFu;
    for (u8 b : data) {
        // The byte enters at the top of the register. In each of the eight steps the bit about to
        // be shifted out decides whether the polynomial is mixed in.
        crc ^= u32{b} << 24;
        for (int k = 0; k < 8; k++) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    EXPECT_EQ(util_Crc32(data.data(), data.size()), crc);
}

// The extension is what follows the last dot of the file name, dot included. Dots in folder names
// do not count with either slash, so "missions\v1.2\m01" has none. Null stands for an empty string
// on both sides, which is why two nulls match.
TEST(UtilExtensions, HasExtensionComparesTheLastExtensionWithoutCase) {
    struct Case {
        const char* name;
        const char* ext;
        int result;
    } cases[] = {
        {"mission.BMS", ".bms", 1},
        {"mission", ".bms", 0},
        {"mission", "", 1},
        {"mission.bms", ".bm", 0},
        {"mission.bmsx", ".bms", 0},
        {nullptr, nullptr, 1},
        {nullptr, ".bms", 0},
        {"mission.bms", nullptr, 0},
        {"map.tar.gz", ".gz", 1},
        {"missions\\v1.2\\m01.bms", ".bms", 1},
        {"missions\\v1.2\\m01", ".bms", 0},
        {"missions\\v1.2\\m01", "", 1},
        {"missions/v1.2/m01", ".2/m01", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(util_HasExtension(c.name, c.ext), c.result)
            << (c.name ? c.name : "(null)") << " " << (c.ext ? c.ext : "(null)");
}

// Here the extension is passed without its dot, unlike in util_HasExtension. An empty one still
// leaves the dot, "map.", and a dot in a folder name is not taken for the start of an extension.
TEST(UtilExtensions, SetExtensionReplacesOrAppends) {
    struct Case {
        const char* name;
        const char* ext;
        const char* result;
    } cases[] = {
        {"map.pcx", "tga", "map.tga"},
        {"map", "tga", "map.tga"},
        {"map.pcx", "", "map."},
        {"map.tar.gz", "bin", "map.tar.bin"},
        {"missions\\v1.2\\m01.bms", "bin", "missions\\v1.2\\m01.bin"},
        {"missions\\v1.2\\m01", "bin", "missions\\v1.2\\m01.bin"},
        {"a.b/c", "x", "a.b/c.x"},
        {"", "bin", ".bin"},
    };
    for (const Case& c : cases) {
        char buf[UTIL_MAX_PATH];
        std::strcpy(buf, c.name);
        EXPECT_EQ(util_SetExtension(buf, c.ext), buf);
        EXPECT_STREQ(buf, c.result) << c.name;
    }
}

TEST(UtilExtensions, SetExtensionNeverWritesPastTheBuffer) {
    char buf[8] = "abc.pcx";
    // "abc.bin" is seven characters plus the NUL, which fills the 8 bytes.
    EXPECT_EQ(util_SetExtension(buf, "bin", sizeof(buf)), buf);  // exactly fits
    EXPECT_STREQ(buf, "abc.bin");
    char small[8] = "abcdefg";
    // Appending ".bin" to seven characters needs 7 + 4 + 1 = 12 bytes. On failure the buffer is
    // emptied, so a caller that ignores the null result does not go on with the old or a cut name.
    EXPECT_EQ(util_SetExtension(small, "bin", sizeof(small)), nullptr);
    EXPECT_STREQ(small, "");
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    // There is no NUL within the four bytes, so the search for the end of the name has to stop at
    // the given size.
    EXPECT_EQ(util_SetExtension(unterminated, "x", sizeof(unterminated)), nullptr);
    EXPECT_EQ(unterminated[0], '\0');
}

// --- processor description ---

TEST(UtilCpuInfo, DecodesLeafTwoDescriptors) {
    // The registers are in the order EAX, EBX, ECX, EDX, and the cache sizes are in KB. In the
    // first case 0x0A is 8 KB of L1 data, 0x06 is 8 KB of L1 instructions and 0x43 is 512 KB of
    // L2. In the third, two L2 descriptors are present and the result is 2048, not their sum.
    struct Case {
        u32 regs[4];
        u32 l1Data, l1Instruction, l2;
        bool leaf4;
    } cases[] = {
        // 0x0A and 0x43 (with 0x06 and a TLB descriptor) in EDX; AL = 1 is the count.
        {{0x03020101u, 0, 0, 0x0A060443u}, 8, 8, 512, false},
        {{0x00000001u, 0x0C084100u, 0, 0}, 16, 16, 128, false},
        {{0x00000001u, 0, 0x00000044u, 0x00000045u}, 0, 0, 2048, false},
        // A register with bit 31 set holds no descriptors.
        {{0x00000001u, 0x8000000Au, 0, 0}, 0, 0, 0, false},
        // The count byte of EAX is not a descriptor.
        {{0x0000000Au, 0, 0, 0}, 0, 0, 0, false},
        // 0xFF: the sizes are in leaf 4.
        {{0x76036301u, 0x00F0B5FFu, 0, 0x00C30000u}, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        // Starting from zero makes a size that no descriptor sets read as 0.
        CpuInfo info{};
        EXPECT_EQ(util_DecodeCacheDescriptors(c.regs, &info), c.leaf4);
        EXPECT_EQ(info.l1DataCache, c.l1Data) << std::hex << c.regs[0] << " " << c.regs[3];
        EXPECT_EQ(info.l1InstructionCache, c.l1Instruction);
        EXPECT_EQ(info.l2Cache, c.l2);
    }
}

namespace {

// A pretend processor: fixed register values per leaf (and sub-leaf); leaf 2 may give a
// different value on each read.
struct FakeCpu {
    std::map<std::pair<u32, u32>, std::vector<std::array<u32, 4>>> leaves;
    // Counts the reads per leaf. It picks the next set of values and lets a test check how often a
    // leaf was asked for.
    std::map<std::pair<u32, u32>, size_t> reads;
};
// The CPUID callback is a plain function without a context argument, so each test puts its
// processor here before calling util_ReadCpuFields.
FakeCpu* g_fake;

bool fakeCpuid(u32 leaf, u32 subleaf, u32 regs[4]) {
    // Of the leaves used here only leaf 4 depends on the sub-leaf. For the others it is taken as
    // 0, so the value the caller passes does not matter.
    auto key = std::make_pair(leaf, leaf == 4 ? subleaf : 0u);
    auto it = g_fake->leaves.find(key);
    if (it == g_fake->leaves.end()) {
        regs[0] = regs[1] = regs[2] = regs[3] = 0;
        return false;
    }
    size_t n = g_fake->reads[key]++;
    // Once the prepared values run out, the last set repeats, so a leaf with one set answers the
    // same on each read.
    const auto& r = it->second[n < it->second.size() ? n : it->second.size() - 1];
    for (int i = 0; i < 4; i++) regs[i] = r[i];
    return true;
}

u32 word(const char* four) {
    u32 w;
    std::memcpy(&w, four, 4);
    return w;
}

// Leaf 0 of a vendor: highest leaf, then the text in EBX, EDX, ECX.
std::array<u32, 4> vendorLeaf(u32 highest, const char* vendor) {
    // The array is in the order EAX, EBX, ECX, EDX, while the vendor text runs EBX, EDX, ECX. For
    // "GenuineIntel" the ECX slot therefore gets "ntel" and the EDX slot "ineI".
    return {highest, word(vendor), word(vendor + 8), word(vendor + 4)};
}

}  // namespace

TEST(UtilCpuInfo, ReadsAnIntelProcessor) {
    FakeCpu cpu;
    cpu.leaves[{0, 0}] = {vendorLeaf(2, "GenuineIntel")};
    // Type 1, family 6, model 8, stepping 3; MMX, SSE, serial number.
    cpu.leaves[{1, 0}] = {{0x00001683u, 0, 0, (1u << 23) | (1u << 25) | (1u << 18)}};
    // AL = 2: the list takes two reads; the second names the L2 cache.
    cpu.leaves[{2, 0}] = {{0x03020102u, 0, 0, 0x0A000000u}, {0x00000002u, 0, 0, 0x00000043u}};
    g_fake = &cpu;
    CpuInfo info{};
    util_ReadCpuFields(&info, fakeCpuid);
    EXPECT_STREQ(info.vendor, "GenuineIntel");
    EXPECT_EQ(info.type, 1u);
    EXPECT_EQ(info.family, 6u);
    EXPECT_EQ(info.model, 8u);
    EXPECT_EQ(info.stepping, 3u);
    EXPECT_EQ(info.mmx, 1u);
    EXPECT_EQ(info.sse, 1u);
    EXPECT_EQ(info.serialNumber, 1u);
    EXPECT_EQ(info.amd3dnow, 0u);
    EXPECT_EQ(info.cacheInfoValid, 1u);
    EXPECT_EQ(info.l1DataCache, 8u);
    EXPECT_EQ(info.l2Cache, 512u);
    // Two reads, as AL asked for. Stopping after the first would leave l2Cache at 0, because 0x43
    // appears only in the second.
    EXPECT_EQ((cpu.reads[{2, 0}]), 2u);
}

TEST(UtilCpuInfo, ReadsLeafFourWhenLeafTwoSaysSo) {
    FakeCpu cpu;
    cpu.leaves[{0, 0}] = {vendorLeaf(4, "GenuineIntel")};
    cpu.leaves[{1, 0}] = {{0x00050654u, 0, 0, 1u << 23}};
    cpu.leaves[{2, 0}] = {{0x76036301u, 0x00F0B5FFu, 0, 0x00C30000u}};
    // A leaf 4 size is ways × partitions × line size × sets, with each field stored less one. EBX
    // 0x01C0003F gives 8 ways, 1 partition and 64-byte lines, and ECX 0x3F gives 64 sets: 8 × 64 ×
    // 64 = 32768 bytes, or 32 KB. The L2 entry gives 16 × 64 × 1024 bytes, or 1024 KB.
    cpu.leaves[{4, 0}] = {{0x3C000121u, 0x01C0003Fu, 0x0000003Fu, 0}};  // L1 data: 8 ways, 64 sets, 64 B
    cpu.leaves[{4, 1}] = {{0x3C000122u, 0x01C0003Fu, 0x0000003Fu, 0}};  // L1 instruction
    cpu.leaves[{4, 2}] = {{0x3C000143u, 0x03C0003Fu, 0x000003FFu, 0}};  // L2: 16 ways, 1024 sets
    // A cache type of 0 in EAX marks the end of the list.
    cpu.leaves[{4, 3}] = {{0, 0, 0, 0}};
    g_fake = &cpu;
    CpuInfo info{};
    util_ReadCpuFields(&info, fakeCpuid);
    EXPECT_EQ(info.family, 6u);
    // The base model digit is reported. The extended model digit in 0x00050654 is not joined to
    // it, which would give 0x55.
    EXPECT_EQ(info.model, 5u);
    EXPECT_EQ(info.stepping, 4u);
    EXPECT_EQ(info.cacheInfoValid, 1u);
    EXPECT_EQ(info.l1DataCache, 32u);
    EXPECT_EQ(info.l1InstructionCache, 32u);
    EXPECT_EQ(info.l2Cache, 1024u);
}

TEST(UtilCpuInfo, ReadsAnAmdProcessor) {
    FakeCpu cpu;
    cpu.leaves[{0, 0}] = {vendorLeaf(1, "AuthenticAMD")};
    cpu.leaves[{1, 0}] = {{0x00000622u, 0, 0, 1u << 23}};
    cpu.leaves[{0x80000000u, 0}] = {{0x80000006u, 0, 0, 0}};
    cpu.leaves[{0x80000001u, 0}] = {{0, 0, 0, 1u << 31}};
    // AMD gives sizes directly in KB. The top byte of ECX is L1 data, 0x40 = 64, the top byte of
    // EDX is L1 instructions, 0x20 = 32, and in the next leaf the upper half of ECX is L2, 0x0100
    // = 256.
    cpu.leaves[{0x80000005u, 0}] = {{0, 0, 0x40020140u, 0x20020140u}};
    cpu.leaves[{0x80000006u, 0}] = {{0, 0, 0x01004140u, 0}};
    g_fake = &cpu;
    CpuInfo info{};
    util_ReadCpuFields(&info, fakeCpuid);
    EXPECT_STREQ(info.vendor, "AuthenticAMD");
    EXPECT_EQ(info.family, 6u);
    EXPECT_EQ(info.model, 2u);
    EXPECT_EQ(info.amd3dnow, 1u);
    EXPECT_EQ(info.sse, 0u);
    EXPECT_EQ(info.cacheInfoValid, 1u);
    EXPECT_EQ(info.l1DataCache, 64u);
    EXPECT_EQ(info.l1InstructionCache, 32u);
    EXPECT_EQ(info.l2Cache, 256u);

    // Without extended leaf 0x80000006 there is no L2 figure.
    cpu.leaves[{0x80000000u, 0}] = {{0x80000005u, 0, 0, 0}};
    cpu.reads.clear();
    CpuInfo older{};
    util_ReadCpuFields(&older, fakeCpuid);
    EXPECT_EQ(older.l1DataCache, 64u);
    EXPECT_EQ(older.l2Cache, 0u);
}

TEST(UtilCpuInfo, OtherVendorsGiveOnlyTheVendor) {
    FakeCpu cpu;
    cpu.leaves[{0, 0}] = {vendorLeaf(2, "CyrixInstead")};
    // Leaf 1 offers a family and the MMX bit, yet both must stay 0: for a vendor other than the
    // two handled ones, its fields are not filled in.
    cpu.leaves[{1, 0}] = {{0x00000543u, 0, 0, 1u << 23}};
    g_fake = &cpu;
    CpuInfo info{};
    util_ReadCpuFields(&info, fakeCpuid);
    EXPECT_STREQ(info.vendor, "CyrixInstead");
    EXPECT_EQ(info.family, 0u);
    EXPECT_EQ(info.mmx, 0u);
    EXPECT_EQ(info.cacheInfoValid, 0u);
}

TEST(UtilCpuInfo, DescribesThisMachine) {
    CpuInfo info;
    // The structure is filled with a nonzero pattern first, so a field the call forgets cannot
    // pass for a zero.
    std::memset(&info, 0xAB, sizeof(info));
    util_GetCpuInfo(&info);
    EXPECT_GE(info.processors, 1u);
    EXPECT_GT(info.totalPhysical, 0u);
    EXPECT_LE(info.availPhysical, info.totalPhysical);
    EXPECT_GE(info.totalPageFile, info.totalPhysical);
    EXPECT_LE(info.availPageFile, info.totalPageFile);
    EXPECT_EQ(info.platform, u32{VER_PLATFORM_WIN32_NT});
    EXPECT_GT(info.majorVersion, 0u);
    EXPECT_EQ(std::strncmp(info.servicePack, "Linux ", 6), 0) << info.servicePack;
    EXPECT_EQ(info.vendor[47], '\0');
#if defined(__x86_64__)
    std::string vendor = info.vendor;
    EXPECT_EQ(vendor.size(), 12u);
    if (vendor == "GenuineIntel" || vendor == "AuthenticAMD") {
        EXPECT_GE(info.family, 5u);  // base family: 6 or 15 on every x86-64 part
        EXPECT_EQ(info.mmx, 1u);  // every x86-64 processor has MMX and SSE
        EXPECT_EQ(info.sse, 1u);
        EXPECT_EQ(info.cacheInfoValid, 1u);
        EXPECT_GT(info.l1DataCache, 0u);
        EXPECT_GT(info.l2Cache, 0u);
    }
#endif
}

// --- memory, profiling, voice ---

TEST(UtilMemory, KeepsTheExtremesAndThePageFileSwing) {
    // The highs start at 0 and the lows at the largest value, so the first sample replaces both.
    util_MemExtremes = {0, ~u64{0}, 0, ~u64{0}, 0};
    // With no samples the low is above the high, and a plain subtraction would wrap round, so this
    // case has to give 0.
    EXPECT_EQ(util_GetPageFileSwing(), 0u);  // nothing seen yet
    util_RecordMemoryStatus(3000, 9u << 20);
    util_RecordMemoryStatus(1000, 6u << 20);
    util_RecordMemoryStatus(2000, 8u << 20);
    EXPECT_EQ(util_MemExtremes.highPhysical, 3000u);
    EXPECT_EQ(util_MemExtremes.lowPhysical, 1000u);
    EXPECT_EQ(util_GetPageFileSwing() >> 20, 3u);
    // Above 4 GB the figures still compare right; the swing is cut to 32 bits.
    util_RecordMemoryStatus(1000, 64ull << 30);
    // The swing is now 64 GB less 6 MB, which does not fit in 32 bits. It stops at the largest
    // value and does not keep just the low bits.
    EXPECT_EQ(util_GetPageFileSwing(), 0xFFFFFFFFu);

    util_MemExtremes = {0, ~u64{0}, 0, ~u64{0}, 0};
    util_SampleMemoryStatus();
    EXPECT_EQ(util_MemExtremes.samples, 1u);
    EXPECT_GT(util_MemExtremes.highPhysical, 0u);
    // After a single sample the high and the low are the same reading, so the swing is 0 whatever
    // the machine reports.
    EXPECT_EQ(util_MemExtremes.lowPageFile, util_MemExtremes.highPageFile);
    EXPECT_EQ(util_GetPageFileSwing(), 0u);
}

TEST(UtilProfile, ChargesEachSlotAndSmooths) {
    util_Profile = {};
    // A switch charges the ticks since the last one to the slot that was running and returns that
    // slot. From a cleared state slot 0 runs from tick 0, so it gets 100, slot 5 gets 250 - 100 =
    // 150, and slot 7 gets 300 - 250 = 50.
    EXPECT_EQ(util_ProfileSwitchAt(5, 100), 0u);
    EXPECT_EQ(util_ProfileSwitchAt(7, 250), 5u);
    EXPECT_EQ(util_ProfileSwitchAt(64, 300), 7u);  // not a slot: charged, no switch
    EXPECT_EQ(util_Profile.current, 7u);
    EXPECT_EQ(util_Profile.accumulated[0], 100u);
    EXPECT_EQ(util_Profile.accumulated[5], 150u);
    EXPECT_EQ(util_Profile.accumulated[7], 50u);

    util_Profile.shown[5] = 10;
    util_Profile.accumulated[5] = 22;
    util_SmoothProfile();
    EXPECT_EQ(util_Profile.shown[5], 15u);  // (10 + 22) * 15 / 32
    // The smoothed value also becomes the new start of the accumulator, so older time fades over
    // several rounds and does not vanish at once.
    EXPECT_EQ(util_Profile.accumulated[5], 15u);
    EXPECT_EQ(util_Profile.shown[7], 23u);  // 50 * 15 / 32
    util_Profile = {};
}

TEST(UtilProfile, ReadsTheTimeStampCounter) {
    u32 hi = 0, lo = 0;
    u64 t = util_ReadTimeStamp(&hi, &lo);
    // The two halves must come from the same reading as the returned value, or they would not join
    // up to it.
    EXPECT_EQ((u64{hi} << 32) | lo, t);
#if defined(__x86_64__)
    EXPECT_NE(t, 0u);
#endif
    util_Profile = {};
    EXPECT_EQ(util_ProfileSwitch(3), 0u);
    EXPECT_EQ(util_ProfileSwitch(4), 3u);
    EXPECT_EQ(util_Profile.current, 4u);
    util_Profile = {};
}

TEST(UtilVoice, SetEnabledStoresTheSwitch) {
    EXPECT_EQ(von_VoiceOn, 1);
    EXPECT_EQ(von_SetEnabled(0), 0);
    EXPECT_EQ(von_VoiceOn, 0);
    EXPECT_EQ(von_SetEnabled(1), 1);
    // The switch is a global that starts on, so the test ends by leaving it on again.
    EXPECT_EQ(von_VoiceOn, 1);
}
