// `view`: a model drawn headless through the game's own model draw into a PNG: the
// renderer's mission steps on an offscreen device, the clock pinned, one level drawn
// from a camera looking at the model's centre, the translucent parts flushed last.
#include <png.h>

#include <cmath>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/pff.h"
#include "core/util.h"
#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "platform/d3dx8/d3dx8.h"
#include "platform/testing/clock.h"
#include "platform/testing/d3d8_test.h"
#include "platform/win/window.h"
#include "render/model.h"
#include "render/modelbuf.h"
#include "render/r3ddraw.h"
#include "render/r3dnode.h"
#include "render/r3dprep.h"
#include "render/r3dstate.h"
#include "render/r3dcam.h"
#include "render/scene.h"
#include "core/fx.h"
#include "shell/gameloop.h"
#include "shell/main.h"
#include "terrain/env.h"
#include "terrain/terrain_hooks.h"
#include "world/itemdef.h"
#include "world/mission.h"
#include <strings.h>
#include "tools/gunship-data/tool.h"

namespace {

// Answers 0 to whatever message arrives and hands nothing on to a default handler. The window is
// there to give the graphics device a handle, and both forms of the command register it under
// their own class name.
LRESULT quietProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Returns 2, so a parser can end with "return usage();" and a caller can tell a bad command line
// from a run that failed, which gives 1.
int usage() {
    fprintf(stderr,
            "usage: gunship-data view MISSION.bms --camera X,Y,Z,YAW,PITCH [--data DIR] [--size W H]\n"
            "                         [--time MS] --out OUT.png\n"
            "  draws the mission's objects through the scene render from a camera at X, Y, Z\n"
            "  (world units) turned YAW degrees and looking PITCH degrees up (negative: down);\n"
            "  the mission, its item definitions and models come from DIR (its ravero.pff).\n"
            "usage: gunship-data view MODEL [--lod N] [--time MS] [--camera YAW PITCH DISTANCE]\n"
            "                         [--data DIR] [--size W H] --out OUT.png\n"
            "  MODEL is a 3DI file (on disk, or in DIR/ravero.pff with its textures); the camera\n"
            "  turns YAW degrees about the model and looks PITCH degrees down from DISTANCE\n"
            "  radii (default 30 20 1.8); the clock stands at MS (default 1000).\n");
    return 2;
}

// Takes the pixels row by row from the top, with red, green and blue in the low 24 bits, and
// returns 0 or 1. It indexes px without checking its length, so callers must first make sure that
// it holds w * h entries.
int writePng(const char* path, const std::vector<u32>& px, u32 w, u32 h) {
    FILE* f = fopen(path, "wb");
    if (!f) {
        fprintf(stderr, "gunship-data: cannot create %s\n", path);
        return 1;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop pi = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, so the cleanup below serves every
    // later png call as well as a failed create. The test of pi comes first because pi is null
    // whenever png is, which keeps png_jmpbuf off a null pointer.
    if (!pi || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &pi);
        fclose(f);
        remove(path);
        fprintf(stderr, "gunship-data: writing %s failed\n", path);
        return 1;
    }
    png_init_io(png, f);
    png_set_IHDR(png, pi, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, pi);
    // One row of packed RGB, reused for the whole picture. The top byte of a pixel is dropped:
    // 0xFF5A7896 is stored as 5A, 78, 96.
    std::vector<u8> row(w * 3);
    for (u32 y = 0; y < h; ++y) {
        for (u32 x = 0; x < w; ++x) {
            const u32 c = px[y * w + x];
            row[x * 3] = static_cast<u8>(c >> 16);
            row[x * 3 + 1] = static_cast<u8>(c >> 8);
            row[x * 3 + 2] = static_cast<u8>(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, pi);
    png_destroy_write_struct(&png, &pi);
    // Buffered data may reach the disk as late as this close, so a full disk can first show up
    // here; the incomplete picture is then removed and counted as a failure.
    if (fclose(f) != 0) {
        remove(path);
        return 1;
    }
    return 0;
}

}  // namespace

int viewMission(int argc, char** argv);

// Draws one level of a model, or passes the whole command line to viewMission. Arguments are
// checked before any folder change or set-up. Once the renderer is up, a failure sets rc and runs
// on to the shared teardown at the end. Returns 0 for a written picture, 1 for a failure and 2 for
// bad usage.
int tool_View(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The ending is compared without regard to case, and the name needs at least one character
        // before it. The scan looks at option values too, and viewMission then parses the same
        // arguments afresh.
        if (a.size() > 4 && strcasecmp(a.c_str() + a.size() - 4, ".bms") == 0) return viewMission(argc, argv);
    }
    const char* modelName = nullptr;
    const char* out = nullptr;
    const char* data = nullptr;
    i32 lod = 0;
    long ms = 1000;
    f32 yaw = 30, pitch = 20, distance = 1.8f;
    u32 w = 320, h = 240;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option short of its values fails its own test, falls through to the last else and
        // ends in usage, since it starts with '-'. Values are consumed by ++i, so a negative angle
        // is not mistaken for an option.
        if (a == "--lod" && i + 1 < argc) lod = atoi(argv[++i]);
        else if (a == "--time" && i + 1 < argc) ms = atol(argv[++i]);
        else if (a == "--out" && i + 1 < argc) out = argv[++i];
        else if (a == "--data" && i + 1 < argc) data = argv[++i];
        else if (a == "--size" && i + 2 < argc) {
            w = static_cast<u32>(atoi(argv[++i]));
            h = static_cast<u32>(atoi(argv[++i]));
        } else if (a == "--camera" && i + 3 < argc) {
            yaw = static_cast<f32>(atof(argv[++i]));
            pitch = static_cast<f32>(atof(argv[++i]));
            distance = static_cast<f32>(atof(argv[++i]));
        } else if (a[0] != '-' && !modelName) modelName = argv[i];
        else return usage();
    }
    // A negative size has become a huge unsigned number by now (-1 is 4294967295) and is caught by
    // the 4096 limit; text that is no number reads as 0 and is caught by the lower one. Writing
    // the distance test as a negation rejects NaN as well as zero and less.
    if (!modelName || !out || lod < 0 || lod > 3 || ms < 0 || w < 16 || h < 16 || w > 4096 || h > 4096 ||
        !(distance > 0))
        return usage();
    // The model is read from its own folder, with the textures beside it.
    std::error_code ec;
    // Made absolute before the folder changes below, so that a relative --out still refers to the
    // folder the command was started in.
    const std::filesystem::path outPath = std::filesystem::absolute(out, ec);
    const std::filesystem::path modelPath(modelName);
    const std::string baseName = modelPath.filename().string();
    if (modelPath.has_parent_path()) {
        std::filesystem::current_path(modelPath.parent_path(), ec);
        if (ec) {
            fprintf(stderr, "gunship-data: no folder %s\n", modelPath.parent_path().c_str());
            return 1;
        }
    }
    // modelName and out now point into baseName and outName, which therefore have to live until
    // the end of the function.
    modelName = baseName.c_str();
    const std::string outName = outPath.string();
    out = outName.c_str();
    // The last argument 0 keeps a driver already set in the environment. This has to happen before
    // SDL starts its video.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!tool_StartArenas(0x8000000, 0x400000, 0x200000)) {
        fprintf(stderr, "gunship-data: no memory for the arenas\n");
        return 1;
    }
    // Without --data no mount is tried, and a failed mount is just a warning: whether the model
    // can be found is settled by model_FindOrLoad below.
    if (data && pff_MountGameArchives("ravero.pff", nullptr, data) != 0)
        fprintf(stderr, "gunship-data: no ravero.pff in %s; loose files only\n", data);
    // The pinned clock and the fixed seed keep the time of day and chance out of the picture, so
    // that runs with the same arguments can be compared.
    pl_TestPinClock(static_cast<DWORD>(ms));
    util_SRand(1);
    WNDCLASS wc{};
    wc.lpfnWndProc = quietProc;
    wc.lpszClassName = "GSVIEW";
    RegisterClass(&wc);
    HWND wnd = CreateWindowEx(0, "GSVIEW", "view", 0, 0, 0, static_cast<int>(w), static_cast<int>(h), nullptr,
                              nullptr, nullptr, nullptr);
    // Ghw has to be filled before Ghw.Init can be called through it, and Init is tried only after
    // Ghw_CreateD3D has succeeded.
    Ghw_FillInterface(&Ghw);
    if (Ghw_CreateD3D() != GHW_OK || Ghw.Init(nullptr, wnd, 0, w, h, 1, 1, 32, 0) != GHW_OK) {
        fprintf(stderr, "gunship-data: no graphics device\n");
        return 1;
    }
    int rc = 0;
    r3d_Init(1000, 0);
    r3d_CreateSystemTextures();
    model_MissionStart();
    i32 loaded = 0;
    ModelHeader* m = model_FindOrLoad(modelName, &loaded);
    if (!m) {
        fprintf(stderr, "gunship-data: cannot read %s (see 3di_log.txt)\n", modelName);
        rc = 1;
    } else if (lod >= m->lodCount || !m->level[lod]) {
        fprintf(stderr, "gunship-data: %s has %i levels\n", modelName, m->lodCount);
        rc = 1;
    }
    if (rc == 0) {
        r3d_CreateEnvCubes();
        model_CreateVertexBuffers();
        model_CreateTexturesAndMaterials();
        r3d.fog[0] = {D3DFOG_LINEAR, D3DFOG_NONE, 0, 900.0f, 1000.0f, 0};
        r3d.fog[1] = r3d.fog[0];
        // The camera about the model's centre, far enough for its radius.
        const f32 radius = m->boundingRadius > 0 ? m->boundingRadius / 65536.0f : 2.0f;
        // Model measures are 16.16 fixed point. A lowest point of -65536 (-1.0) and a half height
        // of 131072 (2.0) put the centre at 1.0. A model without a positive radius is framed as if
        // its radius were 2.
        const f32 cy = (m->lowestPoint / 65536.0f + m->halfHeight / 65536.0f);
        // With radius 2 and the default camera, d is 3.6 and the eye stands at about (-1.69, cy +
        // 1.23, -2.93). Yaw 0 puts it on the negative z side, looking along positive z.
        const f32 d = radius * distance, yr = yaw * 0.0174532925f, pr = pitch * 0.0174532925f;
        D3DXVECTOR3 at(0, cy, 0);
        D3DXVECTOR3 eye(-d * std::cos(pr) * std::sin(yr), cy + d * std::sin(pr), -d * std::cos(pr) * std::cos(yr));
        D3DXVECTOR3 up(0, 1, 0);
        D3DXMATRIX v, p;
        D3DXMatrixLookAtLH(&v, &eye, &at, &up);
        // The vertical field of view is 60 degrees. The clip planes scale with d, so small and
        // large models fit alike: at 1.8 radii the model spans 0.8 to 2.8 radii from the eye, and
        // the planes lie at 0.09 and 7.2.
        D3DXMatrixPerspectiveFovLH(&p, 1.0471976f, static_cast<f32>(w) / static_cast<f32>(h), d * 0.05f, d * 4);
        FloatMatrix fv, fp;
        // The plain copies rely on FloatMatrix having the same size and element order as
        // D3DXMATRIX.
        memcpy(&fv, &v, sizeof fv);
        memcpy(&fp, &p, sizeof fp);
        LightSet l{};
        l.sunOn = 1;
        l.sun[0] = 0.75f, l.sun[1] = 0.72f, l.sun[2] = 0.65f;
        l.upper[0] = 0.45f, l.upper[1] = 0.48f, l.upper[2] = 0.55f;
        l.lower[0] = 0.25f, l.lower[1] = 0.23f, l.lower[2] = 0.2f;
        l.hemisphere = 0.5f;
        // Identity matrices for the full node count, so no node adds a turn or shift of its own,
        // whichever of the two draw calls below is taken.
        std::vector<FloatMatrix> nodes(R3D_NODE_MATRICES);
        for (FloatMatrix& n : nodes) fmat_Identity(&n);
        Ghw.BeginScene();
        Ghw.SetClearColor(0xFF5A7896);
        Ghw.SetClearDepth(1.0f);
        Ghw.Clear(nullptr, GHW_CLEAR_TARGET | GHW_CLEAR_DEPTH);
        r3d_BeginFrame();
        r3d_ResetStateCache();
        r3d_SetViewMatrices(&fv, &fp);
        r3d_SetLights(&l);
        r3d_RestoreDefaultState();
        RModel* level = m->level[lod];
        if (level->flags & RMODEL_SKINNED) r3d_DrawSkinnedObject(level, nodes.data());
        else r3d_DrawObject(level, nodes.data());
        // Has to come before the pixels are read, or the queued translucent parts would be missing
        // from the picture.
        r3d_FlushAlphaQueue();
        std::vector<u32> px;
        IDirect3DSurface8* rt = nullptr;
        // GetRenderTarget adds a reference, which the Release below gives back. If there is no
        // target, px stays empty and the size test after EndScene reports it.
        Ghw_GetDevice()->GetRenderTarget(&rt);
        if (rt) {
            pl_D3D8ReadPixels(rt, &px);
            rt->Release();
        }
        Ghw.EndScene();
        if (px.size() != static_cast<size_t>(w) * h) {
            fprintf(stderr, "gunship-data: nothing read back\n");
            rc = 1;
        } else {
            rc = writePng(out, px, w, h);
        }
        model_ReleaseAllMaterials();
    }
    // The teardown roughly reverses the set-up, with the arenas last. It also runs after a failed
    // load, so r3d_FreeEnvCubes must cope with cubes that were not created.
    model_MissionEnd();
    r3d_FreeEnvCubes();
    Ghw_Shutdown();
    Ghw_ReleaseD3D();
    DestroyWindow(wnd);
    pl_TestUnpinClock();
    pff_UnmountGameArchives();
    mem_Shutdown();
    return rc;
}

// The mission's objects drawn through the game's own mission load, object binding and
// scene render, from a given camera, with the environment's lights.
int viewMission(int argc, char** argv) {
    const char* mission = nullptr;
    const char* out = nullptr;
    // Defaults to the current folder because the change into the data folder below is made in any
    // case.
    const char* data = ".";
    long ms = 1000;
    u32 w = 320, h = 240;
    f64 cam[5] = {0, 0, 0, 0, 0};
    bool haveCamera = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--time" && i + 1 < argc) ms = atol(argv[++i]);
        else if (a == "--out" && i + 1 < argc) out = argv[++i];
        else if (a == "--data" && i + 1 < argc) data = argv[++i];
        else if (a == "--size" && i + 2 < argc) {
            w = static_cast<u32>(atoi(argv[++i]));
            h = static_cast<u32>(atoi(argv[++i]));
        } else if (a == "--camera" && i + 1 < argc) {
            // Here the camera is one argument with five comma-separated numbers, unlike the three
            // separate ones of the model form; fewer than five that can be read end in usage.
            haveCamera = sscanf(argv[++i], "%lf,%lf,%lf,%lf,%lf", &cam[0], &cam[1], &cam[2], &cam[3], &cam[4]) == 5;
            if (!haveCamera) return usage();
        } else if (a[0] != '-' && !mission) mission = argv[i];
        else return usage();
    }
    // Positions are scaled by 65536 into an i32 further down: 30000 gives 1966080000, still below
    // the limit of 2147483647. The negated test turns NaN away too, and the same bounds apply to
    // the angles.
    for (f64 c : cam)
        if (!(c > -30000.0 && c < 30000.0)) return usage();
    if (!mission || !out || !haveCamera || ms < 0 || w < 16 || h < 16 || w > 4096 || h > 4096) return usage();
    std::error_code ec;
    const std::string outName = std::filesystem::absolute(out, ec).string();
    // A mission file on disk, else the name in the data folder's archives.
    const bool onDisk = std::filesystem::exists(mission, ec);
    // Settled before the folder changes: a file on disk gets its absolute path, while any other
    // name stays as typed for the lookup in the archives.
    const std::string missionName = onDisk ? std::filesystem::absolute(mission, ec).string() : std::string(mission);
    std::filesystem::current_path(data, ec);
    if (ec) {
        fprintf(stderr, "gunship-data: no folder %s\n", data);
        return 1;
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!tool_StartArenas(0x8000000, 0x400000, 0x200000)) {
        fprintf(stderr, "gunship-data: no memory for the arenas\n");
        return 1;
    }
    if (pff_MountGameArchives("ravero.pff", nullptr, ".") != 0)
        fprintf(stderr, "gunship-data: no ravero.pff in %s; loose files only\n", data);
    pl_TestPinClock(static_cast<DWORD>(ms));
    util_SRand(1);
    fx_BuildSinTable();
    WNDCLASS wc{};
    wc.lpfnWndProc = quietProc;
    wc.lpszClassName = "GSVIEWM";
    RegisterClass(&wc);
    HWND wnd = CreateWindowEx(0, "GSVIEWM", "view", 0, 0, 0, static_cast<int>(w), static_cast<int>(h), nullptr,
                              nullptr, nullptr, nullptr);
    Ghw_FillInterface(&Ghw);
    if (Ghw_CreateD3D() != GHW_OK || Ghw.Init(nullptr, wnd, 0, w, h, 1, 1, 32, 0) != GHW_OK) {
        fprintf(stderr, "gunship-data: no graphics device\n");
        return 1;
    }
    int rc = 0;
    r3d_Init(1000, 0);
    r3d_CreateSystemTextures();
    model_MissionStart();
    // The two loaders report success in opposite ways: itemdef_LoadFile with 0, mission_Load with
    // a value other than 0. The mission is not tried when the item definitions fail.
    if (itemdef_LoadFile("items.def", MAIN_DEFINITION_SEED) != 0) {
        fprintf(stderr, "gunship-data: cannot read items.def\n");
        rc = 1;
    } else if (!mission_Load(missionName.c_str(), onDisk ? 1 : 0)) {
        fprintf(stderr, "gunship-data: cannot read the mission %s (see errorlog.txt)\n", mission);
        rc = 1;
    }
    if (rc == 0) {
        // The defaults go in before the files are read over them. The file names come from
        // mission_Header, so this has to follow the mission load.
        env_SetDefaults();
        env_ReadFiles(mission_Header.terrain, mission_Header.environment, nullptr);
        // A draw range that is zero or negative is replaced by 512.0 units in 16.16 fixed point.
        env_FogDistance = env_Settings.drawRangeTarget > 0 ? env_Settings.drawRangeTarget : 512 << 16;
        env_WaterLevel = 0;  // no water surface is drawn here
        // Binding comes before the buffers and materials, the same order as in tool_View, where
        // the model is loaded first.
        gameloop_BindObjectModels();
        r3d_CreateEnvCubes();
        model_CreateVertexBuffers();
        model_CreateTexturesAndMaterials();
        CameraInput c = {};
        // World units become 16.16 fixed point: 12.5 is stored as 819200.
        for (i32 i = 0; i < 3; ++i) c.position[i] = static_cast<i32>(cam[i] * 65536.0);
        // A full turn is 2^32, so 90 degrees is 0x40000000 and -90 wraps to 0xC0000000. The step
        // through i64 matters, because converting a negative floating value straight to an
        // unsigned type is undefined.
        c.angles[0] = static_cast<u32>(static_cast<i64>(cam[3] / 360.0 * 4294967296.0));
        c.angles[1] = static_cast<u32>(static_cast<i64>(cam[4] / 360.0 * 4294967296.0));
        c.screen[0] = static_cast<i32>(w), c.screen[1] = static_cast<i32>(h);
        // The last column and row, counted inclusively: a 320 by 240 picture gives 319 and 239.
        // The first two entries stay 0 from the initialiser.
        c.viewport[2] = static_cast<i32>(w) - 1, c.viewport[3] = static_cast<i32>(h) - 1;
        // 65.0 in 16.16 fixed point. It has to match the 65.0f given to r3d_SetupCamera below, or
        // the frustum and the drawn view would differ.
        c.fov = 0x410000;
        // Fills r3d_CurrentView, which r3d_SetupCamera and scene_RenderFrame use below, so the
        // camera input must be complete by now.
        frustum_SetupView(&r3d_CurrentView, &c);
        Ghw.BeginScene();
        // The background takes the environment's fog colour with full alpha, so distant objects
        // fade into it.
        Ghw.SetClearColor(0xFF000000u | env_Settings.fogRgb);
        Ghw.SetClearDepth(1.0f);
        Ghw.Clear(nullptr, GHW_CLEAR_TARGET | GHW_CLEAR_DEPTH);
        r3d_BeginFrame();
        r3d_ResetStateCache();
        // The draw range loses its fraction here, and the same whole number of units goes to the
        // fog below, keeping fog and far clip in step.
        r3d_SetFarClip(static_cast<f32>(frustum_DrawRange() >> 16));
        r3d_SetFog(0.5f, static_cast<f32>(frustum_DrawRange() >> 16), 1);
        r3d_SetViewport(0, 0, static_cast<i32>(w), static_cast<i32>(h));
        r3d_SetupCamera(&r3d_CurrentView.view.m[0][0], 65.0f);
        r3d_RestoreDefaultState();
        scene_RenderFrame(&r3d_CurrentView, 0, 1);
        std::vector<u32> px;
        IDirect3DSurface8* rt = nullptr;
        Ghw_GetDevice()->GetRenderTarget(&rt);
        if (rt) {
            pl_D3D8ReadPixels(rt, &px);
            rt->Release();
        }
        Ghw.EndScene();
        // Printed ahead of the read-back test, so the counts appear even when no pixels came back;
        // they help to tell an empty view from a failed one.
        printf("%i buildings, %i small objects, %i persons drawn\n", scene_BigList.count, scene_SmallList.count,
               scene_PeopleList.count);
        if (px.size() != static_cast<size_t>(w) * h) {
            fprintf(stderr, "gunship-data: nothing read back\n");
            rc = 1;
        } else {
            rc = writePng(outName.c_str(), px, w, h);
        }
        model_ReleaseAllMaterials();
    }
    // The call without a name belongs to the teardown; it comes before model_MissionEnd and is
    // made after a failed load as well.
    mission_Load(nullptr, 0);
    model_MissionEnd();
    r3d_FreeEnvCubes();
    Ghw_Shutdown();
    Ghw_ReleaseD3D();
    // The window goes after the device that was created on it.
    DestroyWindow(wnd);
    pl_TestUnpinClock();
    pff_UnmountGameArchives();
    mem_Shutdown();
    return rc;
}
