/*
 * Sets up and takes down the memory arenas and file manager around a test, and gives access to the
 * header just before a block's data. Sizes must be set before the arenas start; the file manager
 * is reset after they start and before they go.
 */
#include "tests/support/arenas.h"

#include <gtest/gtest.h>

#include "core/file.h"
#include "core/mem.h"

void test_StartArenas(u32 mainSize, u32 tempSize, u32 sysSize) {
    mem_SetArenaSizes(mainSize, tempSize, sysSize);
    ASSERT_EQ(mem_Init(), 0);
    ASSERT_EQ(mem_InitTempMem(), 0);
    ASSERT_EQ(mem_InitSysMem(), 0);
    file_Init();
}

void test_StopArenas() {
    file_Init();
    mem_Shutdown();
}

#if defined(__SANITIZE_ADDRESS__)
#define TEST_UNCHECKED __attribute__((no_sanitize_address, noinline))
#else
#define TEST_UNCHECKED
#endif

TEST_UNCHECKED MemBlockHeader test_MemHeader(const void* data) {
    const MemBlockHeader* h = reinterpret_cast<const MemBlockHeader*>(static_cast<const u8*>(data) - MEM_HEADER_SIZE);
    MemBlockHeader v;
    // Copied by field, since a whole-struct copy may become a memcpy, which AddressSanitizer
    // checks even from here.
    v.size = h->size;
    v.id = h->id;
    v.tag = h->tag;
    v.next = h->next;
    return v;
}

TEST_UNCHECKED void test_SetMemHeader(void* data, const MemBlockHeader& header) {
    MemBlockHeader* h = reinterpret_cast<MemBlockHeader*>(static_cast<u8*>(data) - MEM_HEADER_SIZE);
    h->size = header.size;
    h->id = header.id;
    h->tag = header.tag;
    h->next = header.next;
}
