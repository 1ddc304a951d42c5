// Command line, start-up and shutdown, the display-mode step, boxes and the error list.
#include "shell/main.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/audio_hooks.h"
#include "cockpit/cockpit_hooks.h"
#include "core/def.h"
#include "core/file.h"
#include "core/fx.h"
#include "core/joy.h"
#include "core/key.h"
#include "core/mem.h"
#include "core/pff.h"
#include "core/sys.h"
#include "core/util.h"
#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "net/net_hooks.h"
#include "platform/win/app.h"
#include "platform/files/files.h"
#include "platform/win/msgbox.h"
#include "platform/win/timer.h"
#include "render/render_hooks.h"
#include "shell/config.h"
#include "shell/controls.h"
#include "shell/input.h"
#include "shell/mode.h"
#include "shell/shell_hooks.h"
#include "shell/vidtest.h"
#include "terrain/terrain_hooks.h"
#include "world/itemdef.h"
#include "world/objclass.h"
#include "world/world_hooks.h"

// Turns the raw command line into switches and settings, brings the subsystems up in a fixed
// order, hands control to the menu mode loop, and takes it all down again. main_ParseCommandLine
// must run first: it stores the arena sizes that main_Init passes on and the lock-key states that
// main_Shutdown puts back. main_GameMain then drives main_Init, the loop, the settings file and
// main_Shutdown, the last even when start-up failed. Display choices travel through main_Switches,
// main_Display and GameSettings until main_SetDisplayMode turns them into a device. The message
// paths differ by how much is running: early errors need just a loose text file, later ones the
// loaded strings and a hand-over from the graphics layer.
MainSwitchRecord main_Switches = {0, 1, 0, 0, 0, 0};
MainDisplayRecord main_Display;
Canvas2D main_Canvas;
char main_TitleText[64];
char main_VersionText[32];
char main_InstallPath[4];
u32 main_TerritoryWord = 0;
u32 main_PhysicalMemoryMB = 0;
u32 main_LockKeys[3];
u32 main_QuitRequest = 0;
TextResource* main_ErrorStrings = nullptr;
TextResource* main_GameStrings = nullptr;
TextResource* main_KeyHelpStrings = nullptr;
MainErrorEntry main_ErrorList[MAIN_ERROR_SLOTS];
// Entries 0 to main_ErrorCount - 1 of main_ErrorList are filled; main_RecordError keeps the count
// at or below MAIN_ERROR_SLOTS.
u32 main_ErrorCount = 0;

namespace {

const char kTitle[] = "Gunship";
const char kEarlyErrors[] = "earlyerr.txt";
const char kPageFileWarning[] =
    "Warning:  Your Windows Virtual Memory swap file is less than the minimum recommended size of 140Mb\r\n"
    "You may have to reduce video detail settings in the game in order to play Kestrin.\r\n"
    "Please refer to the README.TXT for more information.";

// Early error lines of "earlyerr.txt".
constexpr int EARLY_NO_MMX = 0;
// These values are line numbers counted from 0, so 2 is the third line of the file; reordering the
// text file changes which message appears.
constexpr int EARLY_NO_MEMORY = 2;
constexpr int EARLY_NO_ARCHIVE = 3;
constexpr int EARLY_NO_ERROR_STRINGS = 4;

// The clear depth the display-mode step sets: the float whose bits are 0x3F7FFE00.
f32 clearDepth() {
    // The value is 1 - 2^-15, about 0.99997: 0x200 steps of 2^-24 below 1.0. The bits are copied
    // with memcpy because reading an integer through a float pointer is undefined.
    const u32 bits = 0x3F7FFE00u;
    f32 z;
    memcpy(&z, &bits, sizeof z);
    return z;
}

void exitHook() {}

// ---- the command line ----

enum SwitchId {
    SW_DISK_FIRST,
    SW_FRISK,
    SW_ERROR_LOG,
    SW_SAVE_SCORES,
    SW_SYSTEM_INFO,
    SW_HELP,
    SW_NO_STAT,
    SW_SECOND_DEVICE,
    SW_NO_PARTICLES,
    SW_NO_BLOOD,
    SW_NO_CASINGS,
    SW_NO_SMOKE,
    SW_VIDTEST,
    SW_NO_HUD,
    SW_NET_LOG,
    SW_NET_METER,
    SW_ANTIALIAS,
    SW_TARGET_DEBUG,
    SW_16_BITS,
};

struct Switch {
    const char* name;
    SwitchId id;
};

// A token must equal a name as a whole, with case ignored, so "/d" works as "/D". A token that
// matches no row is passed over without a message.
const Switch kSwitches[] = {
    {"/D", SW_DISK_FIRST},       {"/FRISK", SW_FRISK},         {"/L", SW_ERROR_LOG},
    {"/S", SW_SAVE_SCORES},      {"/sys", SW_SYSTEM_INFO},     {"/?", SW_HELP},
    {"/NOSTAT", SW_NO_STAT},     {"/2", SW_SECOND_DEVICE},     {"/NOPARTICLES", SW_NO_PARTICLES},
    {"/NOBLOOD", SW_NO_BLOOD},   {"/NOCASINGS", SW_NO_CASINGS}, {"/NOSMOKE", SW_NO_SMOKE},
    {"/VIDTEST", SW_VIDTEST},    {"/NOHUD", SW_NO_HUD},        {"/NETLOG", SW_NET_LOG},
    {"/NETMETER", SW_NET_METER}, {"/AA", SW_ANTIALIAS},        {"/TD", SW_TARGET_DEBUG},
    {"/16", SW_16_BITS},
};

// Applies one switch; false when the program is to end at once.
bool applySwitch(SwitchId id, const DefTokens& tokens, int i) {
    switch (id) {
    case SW_DISK_FIRST: main_Switches.diskFirst = 1; break;
    case SW_FRISK: file_SetOpenLog(1); break;
    case SW_ERROR_LOG: util_ResetErrorLog(1); break;
    case SW_SAVE_SCORES: client_SaveScoresFlag = 1; break;
    // This switch and /? show a box and return false, which makes main_ParseCommandLine return 0
    // before the memory sizes are set.
    case SW_SYSTEM_INFO: main_ShowSystemInfo(); return false;
    case SW_HELP: main_ShowHelp(); return false;
    case SW_NO_STAT: main_Switches.statDisplay = 0; break;
    case SW_SECOND_DEVICE: main_Display.deviceNumber = 1; break;
    case SW_NO_PARTICLES: ptl_NoParticles = 1; break;
    case SW_NO_BLOOD: ptl_NoBlood = 1; break;
    case SW_NO_CASINGS: main_Switches.noCasings = 1; break;
    case SW_NO_SMOKE: ptl_NoSmoke = 1; break;
    case SW_VIDTEST: main_Switches.vidTest = 1; break;
    case SW_NO_HUD: hud_DisplayLevel = 0; break;
    case SW_NET_LOG: netmsg_LogFlag = 1; break;
    case SW_NET_METER: main_Switches.netMeter = 1; break;
    case SW_ANTIALIAS:
        // The number is read from the next token, which is still tested as a switch.
        if (i + 1 < tokens.count) main_Display.antialias = static_cast<u32>(atoi(tokens.token[i + 1]));
        break;
    case SW_TARGET_DEBUG: hud_TargetDebug = 1; break;
    case SW_16_BITS: main_Switches.bits16 = 1; break;
    }
    return true;
}

// The first `count` bytes of a loose file at `offset`; false when it has fewer.
bool readLooseBytes(const char* name, u32 offset, void* out, u32 count) {
    if (!file_Exists(name)) return false;
    // A short read counts as failure although part of `out` may already be written, so callers
    // must not use the buffer after false.
    return file_RawLoadBlock(name, out, offset, count) == static_cast<i32>(count);
}

// One line of a box text, kept inside the buffer.
void append(char* text, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void append(char* text, size_t size, const char* fmt, ...) {
    // The end of the text is found with strlen, so the buffer has to hold a terminated string
    // before the first call. A line that does not fit is cut, and once the buffer is full further
    // lines are dropped.
    size_t used = strlen(text);
    if (used + 1 >= size) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text + used, size - used, fmt, ap);
    va_end(ap);
}

}  // namespace

// ---- command line ----

int main_ParseCommandLine() {
    // Read before Num Lock is forced on below; the other way round, main_Shutdown would restore
    // the forced state instead of the player's.
    main_LockKeys[0] = key_GetScrollLock();
    main_LockKeys[1] = key_GetCapsLock();
    main_LockKeys[2] = key_GetNumLock();
    key_SetNumLock(1);
    util_SampleMemoryStatus();
    main_Display.antialias = 0;

    DefTokens tokens;
    util_Tokenize(&tokens, GetCommandLineA());
    // Token 0 is the program's own path, so the switches start at 1.
    for (int i = 1; i < tokens.count; ++i) {
        for (const Switch& s : kSwitches)
            if (util_EqualNoCase(tokens.token[i], s.name) && !applySwitch(s.id, tokens, i)) return 0;
    }

    // 44 MB, 2 MB and 1 MB. main_Init hands them to mem_SetArenaSizes, so they must be in place
    // before it runs.
    SysSettings.memMgrSize = 0x2C00000;
    SysSettings.tempMemSize = 0x200000;
    SysSettings.sysMemSize = 0x100000;
    TimerBlock.tickStep = 1;
    main_QuitRequest = 0;

    sys_SetDumpFile("SYSDUMP.TXT");
    snprintf(main_TitleText, sizeof main_TitleText, "%s", kTitle);
    snprintf(main_VersionText, sizeof main_VersionText, "%i.%i.%i.%i", 0, 0, 7, 8);
    // Both texts live in global buffers, so a pointer to them stays valid after this function
    // returns.
    SysSettings.titleText = main_TitleText;
    SysSettings.versionText = main_VersionText;

    CpuInfo info;
    util_GetCpuInfo(&info);
    // In 64 bits: the figure is cut to 32 bits, and adding to it there would wrap.
    main_PhysicalMemoryMB = static_cast<u32>((static_cast<u64>(info.totalPhysical) + 0xC0000) >> 20);
    // A notice, not a stop: the function still returns 1 afterwards.
    if (!info.mmx) main_EarlyError(EARLY_NO_MMX);
    return 1;
}

// ---- the game main, start-up and shutdown ----

void main_GameMain(const char*) {
    sys_SetDumpFile("SYSDUMP.TXT");
    // A failed main_Init skips the loop but not main_Shutdown, so the shutdown steps also run on a
    // partly started program.
    if (main_Init()) mode_RunLoop(&fe_MainMenuMode);
    // A start-up that ended before the settings were read has nothing to write, and
    // must not replace the player's file with defaults.
    if (config_Loaded) config_Save();
    main_Shutdown();
    if (fe_WebPageFlag) reg_OpenUrl(fe_WebAddress);
}

// The order carries dependencies: arenas before anything that allocates from them, archives before
// the resources, settings before the video test and the display mode. A 0 return sends
// main_GameMain straight to the shutdown; a failed archive mount ends the process here instead.
int main_Init() {
    mem_SetArenaSizes(SysSettings.memMgrSize, SysSettings.tempMemSize, SysSettings.sysMemSize);
    if (mem_Init() == -1) {
        main_EarlyError(EARLY_NO_MEMORY);
        return 0;
    }
    mem_InitTempMem();
    mem_InitSysMem();
    fx_BuildSinTable();
    key_ResetAll();
    file_Init();
    joy_Init(SysSettings.instance, SysSettings.mainWindow);
    sys_PumpMessages();
    netmsg_SortTypeTable();
    server_Start();
    client_Reset();
    objtype_InitFixedMatrixA();
    objtype_InitFixedMatrixB();

    memset(main_InstallPath, 0, sizeof main_InstallPath);
    // Two bytes go into a zeroed 4-byte buffer, so the path stays terminated. Clearing the first
    // byte on failure makes it an empty string even after a partial read.
    if (!readLooseBytes("sbfg.cd", 0, main_InstallPath, 2)) main_InstallPath[0] = 0;
    u8 word[4];
    // Little-endian: bytes 01 02 03 04 give 0x04030201. The top byte is cast to u32 before its
    // shift, because 0x80 or more shifted by 24 would not fit a signed int.
    main_TerritoryWord = readLooseBytes("CC.BIN", 0, word, 4)
                             ? word[0] | word[1] << 8 | word[2] << 16 | static_cast<u32>(word[3]) << 24
                             : 0;

    input_SortBindings();
    controls_LoadDefaultKeys();
    server_StartupHook();
    SysSettings.swallowScreenSave = 1;

    char setupDir[16];
    // At most 2 + 1 + 8 characters and the terminator, 12 of the 16 bytes. With an empty path the
    // result starts at the backslash.
    snprintf(setupDir, sizeof setupDir, "%s\\%s", main_InstallPath, "KESSETUP");
    if (pff_MountGameArchives("ravero.pff", nullptr, setupDir) != 0) {
        main_EarlyError(EARLY_NO_ARCHIVE);
        sys_DestroyAndExit();
    }
    if (main_Switches.diskFirst) file_SetDiskFirst(1);
    audio_Init();
    // Has to precede the device check, the resolution check and the display mode below, which work
    // from the loaded settings.
    config_Load();

    main_ErrorStrings = text_LoadResource("gameerr.bin", MAIN_TEXT_GROUP);
    // Start-up goes on without these strings; main_ErrorBox has its own text for a null resource.
    if (!main_ErrorStrings) main_EarlyError(EARLY_NO_ERROR_STRINGS);
    main_GameStrings = text_LoadResource("gametext.bin", MAIN_TEXT_GROUP);
    if (!main_GameStrings) util_DebugMessage("Unable to load game strings");
    main_KeyHelpStrings = text_LoadResource("keyhelp.bin", MAIN_TEXT_GROUP);
    if (!main_KeyHelpStrings) util_DebugMessage("Unable to load keyboard map strings");

    CpuInfo info;
    util_GetCpuInfo(&info);
    // 0x8C00000 is 140 MB. Masking off the low 20 bits compares whole megabytes, so 139.9 MB
    // available counts as 139 and brings up the warning, while 140 MB does not.
    if ((info.availPageFile & 0xFFF00000u) < 0x8C00000u) MessageBox(nullptr, kPageFileWarning, "Kestrin", MB_OK);

    if (!vidtest_InitDeviceList()) return 0;
    // A device number that names no listed card (a second card that is gone, a hand-
    // edited file) is the first card.
    if (vidtest_DeviceCount && main_Display.deviceNumber >= vidtest_DeviceCount) main_Display.deviceNumber = 0;
    // The test runs on request or when the stored card no longer matches; if it returns 0,
    // start-up ends before a display mode is set.
    if ((main_Switches.vidTest || vidtest_StoredCardChanged()) && !vidtest_Run()) return 0;
    config_CheckResolution();

    sound_Init("loop.def");
    if (itemdef_LoadFile("items.def", MAIN_DEFINITION_SEED) != 0) util_DebugMessage("Unable to load items.def");
    itemdef_LoadNames(main_GameStrings);
    server_InitStub();
    for (FontSlot& slot : gameloop_Fonts) font_ClearSlot(&slot);
    main_BindItemBehaviours();
    server_LoadTeamNames();

    sys_SetDestroyHook(main_OnWindowDestroyed);
    sys_SetExceptionHook(main_OnException);
    sys_SetExitHook(exitHook);

    // The depth comes from the settings, yet /16 still wins, because main_SetDisplayMode checks
    // that switch first.
    main_Display.bitsPerPixel = static_cast<u32>(GameSettings.detail[DETAIL_BIT_DEPTH]);
    main_Display.antialias = static_cast<u32>(GameSettings.detail[DETAIL_ANTIALIAS]);
    if (!main_SetDisplayMode(static_cast<u32>(GameSettings.resolutionIndex))) return 0;
    key_HideCursor();
    key_SetScrollLock(0);
    return 1;
}

// The destroy hook goes first, so that a window destroyed during the steps below no longer changes
// the game state. The archives are unmounted last, after the log lines are written.
void main_Shutdown() {
    sys_SetDestroyHook(nullptr);
    ammodef_FreeAll();
    audio_StopAll();
    music_Close();
    Sleep(100);
    audio_Shutdown();
    Sleep(100);
    joy_Shutdown();
    Ghw.Shutdown();
    Ghw_ReleaseD3D();
    sys_PumpMessages();
    Sleep(100);
    netprov_Close();
    server_WriteBannedList();
    key_ShowCursorOnce();
    main_QuitRequest = 1;
    DeleteFile("lstartup.htm");
    key_SetScrollLock(main_LockKeys[0]);
    // Index 2 is Num Lock and index 1 is Caps Lock, the order in which the parser stored them.
    key_SetNumLock(main_LockKeys[2]);
    key_SetCapsLock(main_LockKeys[1]);
    char line[64];
    snprintf(line, sizeof line, "Total Memory Used: %ldMb", static_cast<long>(util_GetPageFileSwing() >> 20));
    util_ErrorLog(line);
    util_WritePuntLog();
    pff_UnmountGameArchives();
}

// The old device and its message hook are gone before the new mode is tried. On failure the
// function returns 0 with no device and with the recorded sizes still those of the previous mode.
int main_SetDisplayMode(u32 index) {
    Ghw.Shutdown();
    sys_SetMessageHook(nullptr);
    u32 width, height;
    switch (index) {
    case 4: width = 640, height = 480; break;
    case 5: width = 800, height = 600; break;
    case 6: width = 1024, height = 768; break;
    case 7: width = 1280, height = 1024; break;
    case 8: width = 1600, height = 1200; break;
    // An index outside 4 to 8 is itself the size: 512 asks for 512 x 512.
    default: width = height = index; break;
    }
    u32 bits = main_Switches.bits16 ? 16 : main_Display.bitsPerPixel;
    u32 antialias =
        main_Display.antialias ? main_Display.antialias : static_cast<u32>(GameSettings.detail[DETAIL_ANTIALIAS]);
    // Full screen, unless the environment asks for a window of its own size.
    u32 windowed = 0;
    u32 w, h;
    if (pl_WindowSizeOverride(&w, &h)) {
        // The override replaces the size chosen above, but main_Display.resolutionIndex still
        // records the index that was asked for.
        windowed = 1;
        width = w;
        height = h;
    }
    // A mode the graphics layer refuses is reported, not taken for a display.
    if (Ghw.Init(SysSettings.instance, SysSettings.mainWindow, main_Display.deviceNumber, width, height, 1, windowed,
                 bits, antialias) != GHW_OK)
        return 0;
    Ghw.SetFogColor(env_FogColor);
    Ghw.SetClearDepth(clearDepth());
    Ghw.SetAlphaRef(128);
    Ghw.Reserved54(0);
    // Attached once Init has succeeded, so window messages do not reach the layer while it has no
    // device.
    sys_SetMessageHook(Ghw.MessageHook);
    Ghw_SetGamma(GameSettings.gamma);
    SysSettings.windowed = windowed;
    SysSettings.displayWidth = width;
    SysSettings.displayHeight = height;
    main_Display.resolutionIndex = index;
    main_Display.width = width;
    main_Display.height = height;
    // The canvas takes the new size before draw2d_ResetClip is called on it.
    main_Canvas.width = static_cast<i32>(width);
    main_Canvas.height = static_cast<i32>(height);
    draw2d_ResetClip(&main_Canvas);
    gameloop_ResetView();
    return 1;
}

// Just records the state; the teardown itself stays with main_Shutdown.
void main_OnWindowDestroyed() { gameloop_GameState = 2; }

void main_OnException() {
    // A full-screen device would cover the box, so it gives way to GDI first; a windowed one needs
    // no such step.
    if (!SysSettings.windowed && Ghw_Layer.initialised) Ghw.PrepareForGdi();
    key_ShowCursorOnce();
    MessageBox(SysSettings.mainWindow, "SYSDUMP.TXT saved", "Program Error", MB_OK);
    key_HideCursorAgain();
}

// ---- early errors ----

void main_ReadTextLine(const char* name, int n, char* out) {
    out[0] = 0;
    char path[4096];
    FILE* f = name && pl_ResolvePath(name, path, sizeof path) ? fopen(path, "rb") : nullptr;
    if (!f) {
        // The message takes the place of the line, so main_EarlyError still has something to show
        // when the file cannot be opened.
        strcpy(out, "Error: Unable to open EARLYERR.TXT");
        return;
    }
    char buf[1024];
    // `i` counts fgets reads of up to 1023 characters, so a longer line takes up more than one
    // number. If the file ends before read n, `out` keeps the empty string set at the top.
    for (int i = 0; fgets(buf, sizeof buf, f); ++i) {
        if (i != n) continue;
        size_t len = strlen(buf);
        // Read as text: a CR LF line end is a LF.
        if (len >= 2 && buf[len - 2] == '\r' && buf[len - 1] == '\n') {
            // "Hi\r\n" with length 4 becomes "Hi\n" with length 3.
            buf[len - 2] = '\n';
            --len;
        }
        if (len > 1023) len = 1023;
        memcpy(out, buf, len);
        out[len] = 0;
        break;
    }
    fclose(f);
}

// Uses stack buffers and a loose file opened with fopen, so it works before the arenas, archives
// and text resources exist.
void main_EarlyError(int n) {
    char text[1024];
    main_ReadTextLine(kEarlyErrors, n, text);
    MessageBox(SysSettings.mainWindow, text, "", MB_OK);
}

// ---- the error list ----

void main_RecordError(u32 kind, const char* source, const char* detail) {
    // When all slots are taken, further errors are dropped and the earliest ones are kept.
    if (main_ErrorCount >= MAIN_ERROR_SLOTS) return;
    MainErrorEntry& e = main_ErrorList[main_ErrorCount++];
    e.kind = kind;
    // The pointer is stored, not the text, so `source` must outlive the list, as a string literal
    // does. The detail is copied and cut to 63 characters.
    e.source = source;
    e.detail[0] = 0;
    if (detail) {
        size_t len = strnlen(detail, sizeof e.detail - 1);
        memcpy(e.detail, detail, len);
        e.detail[len] = 0;
    }
}

u32 main_GetErrorCount() { return main_ErrorCount; }

const char* main_GetErrorText(u32 index) {
    // The next call overwrites this buffer, so a caller that needs two texts must copy the first.
    static char text[1024];
    if (index >= main_ErrorCount) return nullptr;
    const MainErrorEntry& e = main_ErrorList[index];
    const char* kind = e.kind == MAIN_ERROR_MEMORY    ? "Memory allocation failed"
                       : e.kind == MAIN_ERROR_NO_FILE  ? "Critical file not found"
                       : e.kind == MAIN_ERROR_TOO_MUCH ? "Too much memory allocated"
                                                       : "";
    const char* source = e.source ? e.source : "";
    if (!e.detail[0])
        snprintf(text, sizeof text, "%s: %s", source, kind);
    else
        snprintf(text, sizeof text, "%s: %s - '%s'", source, kind, e.detail);
    return text;
}

// ---- boxes ----

void main_FatalError(const char* text) { main_FatalErrorBox(text); }

void main_FatalErrorBox(const char* text) {
    if (Ghw_Layer.initialised) {
        // An open scene is ended before the device is shut down, and both happen before the box so
        // that it can be seen. Without a running layer neither call is made.
        Ghw.EndScene();
        Ghw.Shutdown();
    }
    MessageBox(SysSettings.mainWindow, text, "Program Error", MB_OK);
    sys_DestroyAndExit();
}

// The layer makes room for GDI and the cursor appears before the box blocks; the cursor is hidden
// again once it closes, so callers need not restore it.
int main_MessageBox(HWND window, const char* text, const char* caption, UINT style) {
    if (Ghw_Layer.initialised) Ghw.PrepareForGdi();
    key_ShowCursor();
    int r = MessageBox(window, text, caption, style);
    key_HideCursorAgain();
    return r;
}

void main_ShowMessage(const char* caption, const char* text) {
    main_MessageBox(SysSettings.mainWindow, text ? text : "NULL", caption ? caption : "NULL", MB_OK);
}

void main_ErrorBox(u32 entry) {
    const char* caption = nullptr;
    const char* text;
    if (!main_ErrorStrings) {
        text = "No error resource, unknown error";
    } else {
        caption = text_GetText(text_FindString(main_ErrorStrings, "Generic Error Strings", "STRE_TITLE"));
        text = entry < text_GetCount(main_ErrorStrings) ? text_GetText(text_GetEntry(main_ErrorStrings, entry))
                                                         : "Unknown error id";
    }
    // Covers both a null resource and an absent or empty title entry.
    if (!caption || !caption[0]) caption = "Program Error";
    util_ErrorLog(text);
    main_MessageBox(SysSettings.mainWindow, text, caption, MB_OK);
}

// "Load $A: $B" with "map1" and "ok" gives "Load map1: ok". "$D" is copied as it stands, and
// inserted text is not searched for markers again. The result stops at 259 characters. An earlier
// result must not be passed as an argument, since the shared buffer is overwritten while the
// arguments are read.
const char* main_ExpandArgs(const char* format, const char* a, const char* b, const char* c) {
    static char text[260];
    size_t n = 0;
    auto put = [&](const char* s) {
        for (; s && *s && n < sizeof text - 1; ++s) text[n++] = *s;
    };
    for (const char* p = format ? format : ""; *p && n < sizeof text - 1; ++p) {
        if (p[0] == '$' && (p[1] == 'A' || p[1] == 'B' || p[1] == 'C')) {
            put(p[1] == 'A' ? a : p[1] == 'B' ? b : c);
            ++p;
        } else {
            text[n++] = *p;
        }
    }
    text[n] = 0;
    return text;
}

void main_ShowHelp() {
    const char* text =
        "/d             - Read resources form directory instead of pff.\n"
        "/r             - Record demo (single player only)\n"
        "/p filename    - Playback demo.\n"
        "/l             - Turn on error log.\n"
        "/s             - Turn on save scores mode.\n"
        "/vt\t\t\t- record tgas of playback./sys           - Get system information.\n"
        "/?             - Show this list.";
    MessageBox(nullptr, text, "Command Line Parameters", MB_OK);
}

void main_ShowSystemInfo() {
    CpuInfo info;
    util_GetCpuInfo(&info);
    // Starts as an empty string because append() looks for the terminator.
    char text[2048] = "";
    // Platform 1 is the Windows 9x family and 2 is NT, as in the Win32 version structure; other
    // values get no OS line.
    if (info.platform == 1)
        append(text, sizeof text, "OS: Windows %i.%i, %s", info.majorVersion, info.minorVersion, info.servicePack);
    else if (info.platform == 2)
        append(text, sizeof text, "OS: NT %i.%i, %s", info.majorVersion, info.minorVersion, info.servicePack);
    append(text, sizeof text, "\nNum CPU's: %i", info.processors);
    append(text, sizeof text, "\nCPU Vendor: %s", info.vendor);
    append(text, sizeof text, "\nCPU type/family/model/stepping: %i/%i/%i/%i", info.type, info.family, info.model,
           info.stepping);
    if (info.cacheInfoValid)
        append(text, sizeof text, "\nL1 chip cache: %iK/%iK (code/data)\nL2 chip cache: %iK", info.l1InstructionCache,
               info.l1DataCache, info.l2Cache);
    else
        append(text, sizeof text, "\nchip cache: unknown");
    append(text, sizeof text, "\nMMX/3DNow/SIMD: %i/%i/%i", info.mmx, info.amd3dnow, info.sse);
    append(text, sizeof text, "\nPhysical Mem: %iK", info.totalPhysical >> 10);
    append(text, sizeof text, "\n  Available: %iK", info.availPhysical >> 10);
    append(text, sizeof text, "\nPage File Mem: %iK", info.totalPageFile >> 10);
    append(text, sizeof text, "\n  Available: %iK", info.availPageFile >> 10);
    MessageBox(nullptr, text, "System Information", MB_OK);
}

void main_WriteMemoryStats() {
    char name[16];
    for (int i = 0; i < 1000; ++i) {
        snprintf(name, sizeof name, "mstat%03d.txt", i);
        // Existing dumps are not overwritten. If all 1000 names are taken, nothing is written.
        if (file_Exists(name)) continue;
        mem_DumpStatsToFile(name);
        return;
    }
}

// Blocks from here go back through main_HeapFree, not to the arena functions.
void* main_HeapAlloc(size_t size) { return malloc(size); }

void main_HeapFree(void* block) { free(block); }
