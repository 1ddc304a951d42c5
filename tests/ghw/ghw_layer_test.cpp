// The interface table, the graphics log, the registry, the start and the frame protocol
// with a lost device.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "ghw/ghwreg.h"
#include "ghw/ghwring.h"
#include "ghw_fixture.h"

namespace {

class GhwLayer : public GhwTest {};

const std::string kDashes(64, '-');

// --- the graphics log ---

TEST_F(GhwLayer, FirstMessageStartsANewLogWithTheHeaderAndLaterOnesAppend) {
    ASSERT_TRUE(test_WriteFile(dir.file("ghw.txt"), "left from an earlier run\r\n"));
    Ghw_Log("first %d\n", 7);
    Ghw_Log("<BREAK>");
    Ghw_Log("tail without newline");
    Ghw_Log("%s\n", " and the rest");

    std::vector<std::string> l = logLines();
    ASSERT_EQ(l.size(), 10u) << logText();
    EXPECT_EQ(l[0], kDashes);
    EXPECT_TRUE(std::regex_match(l[1], std::regex(R"(GHW\.TXT - LOG FILE - \d{1,2}/\d{1,2}/\d{4}, \d{1,2}:\d\d:\d\d)")))
        << l[1];
    EXPECT_EQ(l[2], kDashes);
    EXPECT_EQ(l[3], "Parlin2 Release Version");
    EXPECT_EQ(l[4], "DirectX8");
    EXPECT_EQ(l[5], "OS_Other");  // no Direct3D object yet, so no OS id
    EXPECT_EQ(l[6], kDashes);
    EXPECT_EQ(l[7], "first 7");
    EXPECT_EQ(l[8], kDashes);
    EXPECT_EQ(l[9], "tail without newline and the rest");
    EXPECT_EQ(logText().find("earlier run"), std::string::npos);
}

TEST_F(GhwLayer, GuidMessageWritesTheAdapterIdentifierOfTheDeviceInUse) {
    Ghw_Device.m_adapterGuid = {0xd7b70ee0, 0x4340, 0x11cf, {0x7d, 0x63, 0x01, 0x20, 0xa5, 0xc2, 0xc9, 0x35}};
    Ghw_Log("<GUID>");
    std::vector<std::string> l = logLines();
    ASSERT_EQ(l.size(), 8u);
    EXPECT_EQ(l[7], "GUID:       D7B70EE0-4340-11CF-7D-63-01-20-A5-C2-C9-35");
}

TEST_F(GhwLayer, ALongMessageIsWrittenWhole) {
    std::string big(5000, 'x');
    Ghw_Log("%s|\n", big.c_str());
    std::vector<std::string> l = logLines();
    ASSERT_EQ(l.size(), 8u);
    EXPECT_EQ(l[7], big + "|");
}

// --- the interface table ---

TEST_F(GhwLayer, EveryUnfilledSlotTrapsWithALoggedErrorAndTheFillWritesEverySlot) {
    GhwInterface fresh;
    EXPECT_EQ(fresh.TestCooperativeLevel(), GHW_FAIL);
    EXPECT_EQ(fresh.GetStockMaterial(1), nullptr);
    fresh.SetColor(0xFF00FF00u);  // a void slot traps too
    EXPECT_EQ(Ghw_Draw.colour, 0u);
    EXPECT_EQ(fresh.Unused13(), GHW_FAIL);
    std::string log = logText();
    EXPECT_NE(log.find("Ghw: call to empty interface slot 10\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Ghw: call to empty interface slot 8\r\n"), std::string::npos);
    EXPECT_NE(log.find("Ghw: call to empty interface slot 32\r\n"), std::string::npos);
    EXPECT_NE(log.find("Ghw: call to empty interface slot 13\r\n"), std::string::npos);

    // A table in uninitialised memory: afterwards no slot holds garbage.
    alignas(GhwInterface) unsigned char raw[sizeof(GhwInterface)];
    std::memset(raw, 0xAB, sizeof raw);
    GhwInterface* t = reinterpret_cast<GhwInterface*>(raw);
    Ghw_FillInterface(t);
    void* slots[GHW_INTERFACE_SLOTS];
    std::memcpy(slots, raw, sizeof slots);
    void* garbage;
    std::memset(&garbage, 0xAB, sizeof garbage);
    for (u32 i = 0; i < GHW_INTERFACE_SLOTS; i++) EXPECT_NE(slots[i], garbage) << "slot " << i;
    EXPECT_EQ(t->Init, &Ghw_Init);
    EXPECT_EQ(t->Snapshot, &Ghw_Snapshot);
    EXPECT_EQ(t->LineToXY, &Ghw_LineToXY);
    EXPECT_EQ(t->Unused53(), GHW_FAIL);
    EXPECT_NE(logText().find("Ghw: call to empty interface slot 53\r\n"), std::string::npos);
    // Filling again writes the same pointers.
    GhwInterface again;
    Ghw_FillInterface(&again);
    EXPECT_EQ(std::memcmp(&again, raw, sizeof raw), 0);
}

TEST_F(GhwLayer, BeforeInitTheLayerRefusesAndANullWindowCreatesNothing) {
    Ghw_FillInterface(&Ghw);
    EXPECT_EQ(Ghw.TestCooperativeLevel(), GHW_ERR_NOT_INITIALISED);
    useRealD3D();
    ASSERT_EQ(Ghw_CreateD3D(), GHW_OK);
    EXPECT_EQ(Ghw_CreateD3D(), GHW_ERR_EXISTS);
    EXPECT_EQ(Ghw.Init(nullptr, nullptr, 0, 64, 48, 1, 1, 32, 0), GHW_ERR_BAD_WINDOW);
    EXPECT_EQ(Ghw_GetDevice(), nullptr);
    EXPECT_EQ(Ghw.TestCooperativeLevel(), GHW_ERR_NOT_INITIALISED);
    for (u32 id : {0u, 6u, 1u}) EXPECT_EQ(Ghw.GetStockMaterial(id), nullptr) << id;
    i32 rect[4] = {1, 2, 3, 4};
    Ghw.GetViewportRect(rect);
    EXPECT_EQ(rect[0] | rect[1] | rect[2] | rect[3], 0);
    EXPECT_EQ(Ghw_ReleaseD3D(), GHW_OK);
    EXPECT_EQ(Ghw_ReleaseD3D(), GHW_ERR_NOT_INITIALISED);
}

// --- the registry ---

TEST_F(GhwLayer, ShutdownReportsTheObjectsLeftByKindInKindOrder) {
    GhwObjectHeader image{}, texture{};
    GRegistry_Add(&image, GHW_KIND_IMAGE);
    GRegistry_Add(&texture, GHW_KIND_TEXTURE);
    EXPECT_EQ(image.serial, 0u);
    EXPECT_EQ(texture.serial, 1u);
    EXPECT_EQ(GRegistry.live, 2u);
    Ghw_Shutdown();
    std::string log = logText();
    size_t t = log.find("1 GTexture objects remaining\r\n"), i = log.find("1 GImage objects remaining\r\n");
    ASSERT_NE(t, std::string::npos) << log;
    ASSERT_NE(i, std::string::npos) << log;
    EXPECT_LT(t, i);
    EXPECT_EQ(log.find("All objects have been deallocated"), std::string::npos);

    GRegistry_Remove(&image);
    GRegistry_Remove(&texture);
    GRegistry_Remove(&texture);  // once too often: counts stay at zero
    EXPECT_EQ(GRegistry.live, 0u);
    clearLog();
    GRegistry_Report();
    EXPECT_NE(logText().find("All objects have been deallocated\r\n"), std::string::npos);
    GhwObjectHeader next{};
    GRegistry_Add(&next, GHW_KIND_FONT);
    EXPECT_EQ(next.serial, 2u);  // serials are never reused
    GRegistry_Remove(&next);

    const char* names[] = {"<Unknown>", "GTexture", "GMaterial", "GImage", "GEnvCube",
                           "GTarget",   "GFont",    "GMesh",     "<Unknown>"};
    for (u32 k = 0; k < 9; k++) EXPECT_STREQ(GRegistry_KindName(k), names[k]);
}

// --- start, frame and loss ---

TEST_F(GhwLayer, InitSetsUpTheRingsAndDefaultStatesAndTheFrameRuns) {
    useRealD3D();
    ASSERT_EQ(initWindowed(64, 48), GHW_OK);
    EXPECT_EQ(Ghw_Layer.initialised, 1);
    ASSERT_NE(dev(), nullptr);
    EXPECT_NE(Ghw_VertexRing.m_buffer, nullptr);
    EXPECT_EQ(Ghw_VertexRing.m_capacity, GHW_VERTEX_RING_SIZE);
    EXPECT_EQ(Ghw_VertexRing.m_stride, 40u);
    EXPECT_NE(Ghw_IndexRing.m_buffer, nullptr);
    EXPECT_EQ(Ghw_IndexRing.m_capacity, GHW_INDEX_RING_SIZE);
    DWORD v = 0;
    dev()->GetRenderState(D3DRS_AMBIENT, &v);
    EXPECT_EQ(v, 0x88888888u);
    dev()->GetRenderState(D3DRS_CULLMODE, &v);
    EXPECT_EQ(v, DWORD(D3DCULL_NONE));
    dev()->GetTextureStageState(1, D3DTSS_TEXCOORDINDEX, &v);
    EXPECT_EQ(v, 1u);
    dev()->GetTextureStageState(0, D3DTSS_MIPMAPLODBIAS, &v);
    EXPECT_EQ(v, 0xBE800000u);
    EXPECT_EQ(Ghw_Device.m_stencilBits, 8);  // the window's row: X8R8G8B8 with D24S8
    EXPECT_EQ(Ghw_Device.m_zFunc, DWORD(D3DCMP_LESSEQUAL));

    i32 rect[4];
    Ghw.GetViewportRect(rect);
    EXPECT_EQ(rect[2], 64);
    EXPECT_EQ(rect[3], 48);

    EXPECT_EQ(Ghw.TestCooperativeLevel(), GHW_OK);
    EXPECT_EQ(Ghw.BeginScene(), GHW_OK);
    EXPECT_EQ(Ghw.BeginScene(), GHW_ERR_SCENE_OPEN);
    EXPECT_EQ(Ghw_Layer.inScene, 1);  // the open scene stays as it is
    EXPECT_EQ(Ghw.EndScene(), D3D_OK);
    EXPECT_EQ(Ghw.Present(), GHW_OK);
    EXPECT_EQ(Ghw_Device.m_frameCounter, 1u);
    EXPECT_EQ(Ghw.SetPresentWindow(reinterpret_cast<HWND>(0x1234)), GHW_ERR_BAD_WINDOW);
    EXPECT_EQ(Ghw.SetPresentWindow(window()), GHW_OK);
    EXPECT_EQ(Ghw.Present(), GHW_OK);
    EXPECT_EQ(Ghw.SetPresentWindow(nullptr), GHW_OK);

    EXPECT_EQ(Ghw.Init(nullptr, window(), 0, 64, 48, 1, 1, 32, 0), GHW_ERR_EXISTS);
    EXPECT_EQ(Ghw.Shutdown(), GHW_OK);
    EXPECT_EQ(Ghw_GetDevice(), nullptr);
    EXPECT_EQ(Ghw_VertexRing.m_buffer, nullptr);
    EXPECT_EQ(Ghw.TestCooperativeLevel(), GHW_ERR_NOT_INITIALISED);
    std::string log = logText();
    EXPECT_NE(log.find("All objects have been deallocated\r\nDestroying device....\r\n"), std::string::npos) << log;
    // A mode change: the Direct3D object stays and the layer comes up again.
    EXPECT_EQ(Ghw.Init(nullptr, window(), 0, 32, 24, 1, 1, 32, 0), GHW_OK);
}

int g_preResets = 0, g_postResets = 0, g_resetOrder = 0;
void preReset() { g_preResets++, g_resetOrder = g_resetOrder * 10 + 1; }
void postReset() { g_postResets++, g_resetOrder = g_resetOrder * 10 + 2; }

TEST_F(GhwLayer, ALostDeviceIsResetOnceAndThatFrameIsSkipped) {
    useRealD3D();
    ASSERT_EQ(initWindowed(64, 48), GHW_OK);
    g_preResets = g_postResets = g_resetOrder = 0;
    Ghw_SetResetCallbacks(preReset, postReset);

    pl_D3D8SimulateLoss(dev(), true);
    for (int i = 0; i < 3; i++) EXPECT_EQ(Ghw.TestCooperativeLevel(), GHW_ERR_DEVICE_LOST);
    EXPECT_EQ(g_preResets, 0);
    EXPECT_NE(Ghw_VertexRing.m_buffer, nullptr);  // nothing is done while the device is away

    pl_D3D8EndLoss(dev());
    trace(true);
    EXPECT_EQ(Ghw.TestCooperativeLevel(), GHW_FAIL);  // reset: skip this frame
    EXPECT_EQ(Ghw.TestCooperativeLevel(), GHW_OK);
    EXPECT_EQ(Ghw.TestCooperativeLevel(), GHW_OK);
    EXPECT_EQ(g_preResets, 1);
    EXPECT_EQ(g_postResets, 1);
    EXPECT_EQ(g_resetOrder, 12);
    EXPECT_NE(Ghw_VertexRing.m_buffer, nullptr);
    EXPECT_NE(Ghw_IndexRing.m_buffer, nullptr);
    EXPECT_EQ(Ghw_VertexRing.m_discardNext, 1);

    // After the reset the default states go again, with the depth test switched on after
    // the alpha function.
    int alphaFunc = -1, zEnable = -1, n = 0;
    for (const PlD3DTraceCall& c : traced("SetRenderState")) {
        if (c.args[0] == D3DRS_ALPHAFUNC) alphaFunc = n;
        if (c.args[0] == D3DRS_ZENABLE && c.args[1] == 1) zEnable = n;
        n++;
    }
    EXPECT_GE(alphaFunc, 0);
    EXPECT_EQ(zEnable, alphaFunc + 1);
    EXPECT_EQ(traced("Reset").size(), 1u);
    EXPECT_NE(logText().find("Resetting device....\r\n"), std::string::npos);

    // The frame goes on as before.
    EXPECT_EQ(Ghw.BeginScene(), GHW_OK);
    EXPECT_EQ(Ghw.EndScene(), D3D_OK);
    EXPECT_EQ(Ghw.Present(), GHW_OK);
    Ghw_SetResetCallbacks(nullptr, nullptr);
}

TEST_F(GhwLayer, AFailedResetLeavesTheRingsReleasedAndIsTriedAgain) {
    useRealD3D();
    ASSERT_EQ(initWindowed(64, 48), GHW_OK);
    g_preResets = g_postResets = g_resetOrder = 0;
    Ghw_SetResetCallbacks(preReset, postReset);
    // Someone still holds the back buffer: the platform's Reset refuses.
    IDirect3DSurface8* held = nullptr;
    ASSERT_EQ(dev()->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &held), D3D_OK);
    pl_D3D8SimulateLoss(dev(), false);
    EXPECT_EQ(Ghw.TestCooperativeLevel(), GHW_FAIL);
    EXPECT_EQ(Ghw_VertexRing.m_buffer, nullptr);
    EXPECT_EQ(g_preResets, 1);
    EXPECT_EQ(g_postResets, 0);
    held->Release();
    EXPECT_EQ(Ghw.TestCooperativeLevel(), GHW_FAIL);
    EXPECT_EQ(Ghw.TestCooperativeLevel(), GHW_OK);
    EXPECT_EQ(g_preResets, 2);
    EXPECT_EQ(g_postResets, 1);
    EXPECT_NE(Ghw_VertexRing.m_buffer, nullptr);
    Ghw_SetResetCallbacks(nullptr, nullptr);
}

}  // namespace
