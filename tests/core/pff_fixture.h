// Archive fixtures for the file-manager and archive tests.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/pff.h"
#include "tests/support/arenas.h"
#include "tests/support/testutil.h"

// Owns its name and contents; data may hold zero bytes, since its length is taken from the
// string's size.
struct FixtureEntry {
    std::string name;
    std::string data;
    u32 flags = 0;
};

inline bool fixture_WriteArchive(const std::string& path, const std::vector<FixtureEntry>& entries,
                                 u32 recordLength = 36, bool old = false) {
    std::vector<PffSource> src;
    for (const FixtureEntry& e : entries)
        src.push_back(PffSource{e.name.c_str(), e.data.data(), static_cast<u32>(e.data.size()), e.flags});
    const char* why = nullptr;
    int r = old ? pff_WriteOldArchive(path.c_str(), src.data(), static_cast<u32>(src.size()), &why)
                : pff_WriteArchive(path.c_str(), src.data(), static_cast<u32>(src.size()), recordLength, &why);
    // Recorded as a non-fatal failure with the writer's reason; the caller decides from the result
    // whether to go on.
    if (r != 0) ADD_FAILURE() << "writing " << path << ": " << (why ? why : "?");
    return r == 0;
}

inline std::string fixture_Pattern(size_t n, int seed) {
    std::string s(n, '\0');
    // Adding i >> 8 keeps 256-byte blocks from repeating: with seed 1, byte 0 is 7 and byte 256 is
    // 8.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed * 7 + (i >> 8)) & 0xFF);
    return s;
}

// Arenas, a clean file manager and a fresh working folder for each test.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(test_StartArenas(0x400000, 0x100000, 0x100000));
        was = std::filesystem::current_path();
        std::filesystem::current_path(dir.path);
    }
    void TearDown() override {
        // Archives are unmounted while the arenas still exist, and the folder is left before dir
        // is destroyed.
        pff_UnmountGameArchives();
        std::filesystem::current_path(was);
        test_StopArenas();
    }
    std::string load(const char* name) {
        void* p = file_LoadFileEx(name);
        if (!p) return "<null>";
        // lastSize belongs to the latest load, so it is read at once, and the bytes are copied
        // before the block is freed.
        std::string s(static_cast<char*>(p), g_FileState.lastSize);
        mem_FreeMem(p);
        return s;
    }
    TempDir dir;
    std::filesystem::path was;
};
