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
