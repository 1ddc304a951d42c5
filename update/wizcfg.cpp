// ReadWizConfig and ReadCommandFile, the territory and the state file.
#include "update/wizcfg.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files/fileops.h"
#include "platform/files/filesize.h"
#include "platform/sys/crypto.h"
#include "update/ftp.h"
#include "update/ini.h"
#include "update/install.h"
#include "update/item.h"
#include "update/pages.h"
#include "update/wizard.h"

namespace {

constexpr const char* kNoConfig = "Configuration file not found.  Aborting.";
constexpr const char* kDefaultProduct = "your Zentrel product";
constexpr u32 kDay = 86400;

// The buffer is emptied before the lookup, so a key that is not there reads as an empty text and
// callers can simply test the first character. `out` must have room for kTextSize bytes, since no
// size is passed.
void getText(const char* section, const char* key, char* out) {
    out[0] = 0;
    ini_GetKey(section, key, out, kTextSize, nullptr);
}

// Changes ASCII letters only; digits and other bytes pass through as they are. `out` needs room
// for the text and its closing zero.
void lowerCopy(const char* in, char* out) {
    for (; *in; in++, out++) *out = (*in >= 'A' && *in <= 'Z') ? static_cast<char>(*in + 32) : *in;
    *out = 0;
}
void upperCopy(const char* in, char* out) {
    for (; *in; in++, out++) *out = (*in >= 'a' && *in <= 'z') ? static_cast<char>(*in - 32) : *in;
    *out = 0;
}

bool alnum(u8 c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The sum is made in 64 bits because PRD comes from a file and may be huge. A period of 7 adds
// 604800 seconds; one of 50000 days is 4320000000 seconds, more than 32 bits hold, and gives
// 0xFFFFFFFF instead of wrapping round to a time in the past.
u32 dueAfterPeriod() {
    const u64 due = static_cast<u64>(wiz_Now()) + static_cast<u64>(g_wiz.period) * kDay;
    return due > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(due);
}

// A name the server gives: refused with a box when it could reach outside the folder.
bool nameAllowed(const char* what, const char* name) {
    // A null result means the name is acceptable; otherwise the text is the reason and goes into
    // the box.
    if (const char* why = item_NameProblem(name)) {
        wiz_Error("ERROR: The update names a file that may not be written (%s: \"%s\", %s).", what, name, why);
        return false;
    }
    return true;
}

// A signed update gives every file it sends its hash.
bool hashGiven(const char* key, const UpdateItem& it) {
    // Without a SIGNKEY a hash is optional, so an item lacking one passes.
    if (!g_wiz.signKeySet || it.hasHash) return true;
    wiz_Error("ERROR: The signed update gives no hash for a file (%s: \"%s\").", key, it.name);
    return false;
}

// Every item a section's repeated key names, checked before anything is fetched, so that
// a command file with one bad name touches nothing.
bool sectionNamesAllowed(const char* section, const char* key, bool fetched = true) {
    // A section that is not there names nothing and passes. Finding it also sets the place from
    // which ini_NextKey walks on. `fetched` is false for entries that cause no download: their
    // names are still checked, but no hash is asked for.
    if (!ini_FindSection(section)) return true;
    char value[kTextSize];
    while (ini_NextKey(key, value, sizeof value, nullptr)) {
        UpdateItem it;
        // An entry that cannot be parsed has no item name to show, so the box quotes the raw
        // value.
        if (!item_Parse(value, &it)) {
            wiz_Error("ERROR: The update names a file that may not be written (%s: \"%s\", unreadable).", key, value);
            return false;
        }
        if (!nameAllowed(key, it.name) || (fetched && !hashGiven(key, it))) return false;
    }
    return true;
}

// The whole of a small file; false when it is missing, unreadable or larger than `limit`.
bool readSmallFile(const char* path, std::string* out, LONG limit) {
    HFILE f = _lopen(path, OF_READ);
    if (f == HFILE_ERROR) return false;
    const LONG size = _filelength(f);
    // The size is tested before the string grows, so a failed length query (-1) or an oversized
    // file allocates nothing. An empty file is a success with an empty text.
    bool ok = size >= 0 && size <= limit;
    if (ok) {
        out->resize(static_cast<size_t>(size));
        ok = _lread(f, out->data(), static_cast<UINT>(size)) == static_cast<UINT>(size);
    }
    _lclose(f);
    return ok;
}

// With a SIGNKEY the command file must carry the key's signature, fetched beside it under
// its name plus ".sig".
bool commandFileSigned() {
    if (!g_wiz.signKeySet) return true;
    char sig[kTextSize + 8];
    // A name of at most 127 characters, ".sig" and the closing zero take 132 bytes, within the 136
    // of the buffer.
    snprintf(sig, sizeof sig, "%s.sig", g_wiz.cmd);
    // A local run fetches nothing and expects the signature to lie beside the command file
    // already.
    if (!g_wiz.local && !FetchFile(g_wiz.mainWindow, sig, sig, static_cast<u32>(PL_SIGNATURE_BYTES), true)) return false;
    std::string text, signature;
    // The order of the tests matters: pl_SignVerify is given no signature length, so the exact
    // size must be established before it reads the bytes. The signature covers the file's raw
    // bytes, so any change to them, even of a line end, makes it fail.
    if (!readSmallFile(g_wiz.cmd, &text, 0x1000000) || !readSmallFile(sig, &signature, 0x10000) ||
        signature.size() != PL_SIGNATURE_BYTES ||
        !pl_SignVerify(text.data(), text.size(), reinterpret_cast<const u8*>(signature.data()), g_wiz.signKey)) {
        wiz_Error("ERROR: The command file (%s) does not carry the update server's signature.", g_wiz.cmd);
        return false;
    }
    return true;
}

// Adds a PRECHECK item when its key is there; its name goes to `name`. False after the
// memory box.
bool addPrecheck(const char* key, char* name) {
    char value[kTextSize];
    // Emptied first, so that a key missing in this pass does not leave the name from an earlier
    // one.
    if (name) name[0] = 0;
    // PRECHECK keys are optional: a missing or empty one is a success that adds nothing.
    if (!ini_GetKey("PRECHECK", key, value, sizeof value, nullptr) || !value[0]) return true;
    UpdateItem* it = item_Add(value, ITEM_PRECHECK);
    if (!it) {
        wiz_Error("ERROR: Could not allocate memory for ADDLINK.");
        return false;
    }
    if (name) snprintf(name, kTextSize, "%s", it->name);
    return true;
}

// Appends one item of `kind` for each value that is not empty; a missing section is a success. On
// failure the items added so far stay in the list, which the next ReadCommandFile empties.
bool addRepeated(const char* section, const char* key, u32 kind) {
    if (!ini_FindSection(section)) return true;
    char value[kTextSize];
    while (ini_NextKey(key, value, sizeof value, nullptr)) {
        if (!value[0]) continue;
        if (!item_Add(value, kind)) {
            wiz_Error("ERROR: Could not allocate memory for ADDLINK.");
            return false;
        }
    }
    return true;
}

// The packer's /WORK run and the resources it lists in "update.lst".
bool runPackerWork() {
    // The packer needs its program, the resource file and the source together; an update lacking
    // one of them has no packing to do, which is no error.
    if (!g_wiz.resexe[0] || !g_wiz.dst[0] || !g_wiz.src[0]) return true;
    const char* argv[] = {g_wiz.resexe, g_wiz.dst, g_wiz.src, "/WORK", nullptr};
    char line[512];
    JoinCommandLine(argv, line, sizeof line);
    DWORD code = 0;
    // The captured output goes to a scratch file that is deleted at once; just the start result
    // and the exit code are used.
    const int started = RunAndCapture(argv, true, &code, "!tmpexec.$$$");
    DeleteFile("!tmpexec.$$$");
    if (started != 0) wiz_Error("ERROR: Could not execute PACK.EXE.");
    else if (code != 0) wiz_Error("%s %d. (%s)", "ERROR: PACK returned error code", static_cast<int>(code), line);
    // The caller has freed the command file by now, so the ini calls from here on refer to
    // "update.lst". Without that file there are no resources to add.
    if (!ini_Load("update.lst")) return true;
    // The whole list is checked before its first entry is added.
    if (!sectionNamesAllowed("ADD", "FILE", !g_wiz.local)) {
        ini_Free();
        return false;
    }
    const bool ok = addRepeated("ADD", "FILE", ITEM_RESOURCE);
    ini_Free();
    return ok;
}

}  // namespace

void ReadTerritoryFile(char code[3], char placeholder[3]) {
    // The defaults go in first, so every early return leaves a usable pair. They also supply the
    // closing zeros, as the code below overwrites just the two letters of each.
    snprintf(code, 3, "US");
    snprintf(placeholder, 3, "QQ");
    HFILE f = _lopen("cc.bin", OF_READ);
    if (f == HFILE_ERROR) return;
    u8 b[4];
    const UINT n = _lread(f, b, sizeof b);
    _lclose(f);
    // The code goes into file and folder names: letters and digits only.
    if (n != sizeof b || !alnum(b[0]) || !alnum(b[1]) || !alnum(b[2]) || !alnum(b[3])) return;
    code[0] = static_cast<char>(b[0]);
    code[1] = static_cast<char>(b[1]);
    placeholder[0] = static_cast<char>(b[2]);
    placeholder[1] = static_cast<char>(b[3]);
}

// With code "DE" and placeholder "QQ", "upd_qq.wiz" becomes "upd_de.wiz" and "UPDQQ.WIZ" becomes
// "UPDDE.WIZ"; a mixed "Qq" is left alone. Two characters replace two, so the text never grows and
// `size` is merely tested for zero. The length tests also protect the three-byte buffers below.
void ApplyTerritory(char* text, u32 size, const char* code, const char* placeholder) {
    if (!text || !size || !code || !placeholder || strlen(code) != 2 || strlen(placeholder) != 2) return;
    char lowPlace[3], lowCode[3], upPlace[3], upCode[3];
    lowerCopy(placeholder, lowPlace);
    lowerCopy(code, lowCode);
    upperCopy(placeholder, upPlace);
    upperCopy(code, upCode);
    if (char* at = strstr(text, lowPlace)) {
        memcpy(at, lowCode, 2);
        return;
    }
    if (char* at = strstr(text, upPlace)) memcpy(at, upCode, 2);
}

void StateFileName(const char* configName, bool wizSwitch, char* out, u32 size) {
    if (!wizSwitch) {
        snprintf(out, size, "update.inf");
        return;
    }
    // Cutting at the first '.' turns "PACK.V2.WIZ" into "PACK.inf"; a name without one keeps its
    // full length. A /WIZ run thus keeps its due time apart from "update.inf".
    std::string stem = configName;
    const size_t dot = stem.find('.');
    if (dot != std::string::npos) stem.resize(dot);
    snprintf(out, size, "%s.inf", stem.c_str());
}

bool WriteStateFile(u32 due) {
    char text[64];
    const int n = snprintf(text, sizeof text, "[UPDATE]\r\nDAT=%u\r\n", due);
    // Beside the old file first, so that a failed write leaves the old one whole.
    std::string temp = std::string(g_wiz.infName) + ".new";
    HFILE f = _lcreat(temp.c_str(), 0);
    if (f == HFILE_ERROR) return false;
    // The data is committed to disk before the move, so the old file is not replaced by one whose
    // contents are still in a cache.
    const bool written = _lwrite(f, text, static_cast<UINT>(n)) == static_cast<UINT>(n) && _commit(f) == 0;
    _lclose(f);
    // The handle must be closed before the file is moved. Whichever step failed, the temporary
    // file is removed.
    if (!written || !MoveFileEx(temp.c_str(), g_wiz.infName, MOVEFILE_REPLACE_EXISTING)) {
        DeleteFile(temp.c_str());
        return false;
    }
    return true;
}

int ReadWizConfig() {
    ReadTerritoryFile(g_wiz.territoryCode, g_wiz.placeholder);
    // The configuration's own name may hold the placeholder, so the territory has to be known
    // before the file is opened.
    ApplyTerritory(g_wiz.configName, sizeof g_wiz.configName, g_wiz.territoryCode, g_wiz.placeholder);
    if (!ini_Load(g_wiz.configName)) {
        wiz_Error("%s", kNoConfig);
        return 0;
    }
    char drive[kTextSize], signKey[kTextSize];
    u32 period = 0;
    getText("HEADER", "CMD", g_wiz.cmd);
    getText("HEADER", "URL", g_wiz.url);
    getText("HEADER", "DLG", g_wiz.dlg);
    if (!ini_GetKey("HEADER", "PRD", nullptr, 0, &period)) period = 0;
    getText("HEADER", "DRIVE", drive);
    getText("HEADER", "DIR", g_wiz.dir);
    getText("HEADER", "LOCAL", g_wiz.localDir);
    getText("HEADER", "TERRITORY", g_wiz.territory);
    getText("HEADER", "SIGNKEY", signKey);
    // Freed here because the state file is loaded through the same ini calls further down;
    // everything needed has been copied out.
    ini_Free();
    g_wiz.signKeySet = signKey[0] != 0;
    // A malformed key stops the run rather than counting as absent, which would switch the
    // signature and hash checks off.
    if (g_wiz.signKeySet && !pl_HexBytes(signKey, g_wiz.signKey, sizeof g_wiz.signKey)) {
        wiz_Error("ERROR: SIGNKEY in %s is not a key.", g_wiz.configName);
        return 0;
    }
    // Just the first character counts: "D:" gives 'D', and an empty text gives 0, which means the
    // server is used.
    g_wiz.drive = drive[0];
    for (char* t : {g_wiz.cmd, g_wiz.url, g_wiz.dlg, g_wiz.dir, g_wiz.localDir, g_wiz.territory})
        ApplyTerritory(t, kTextSize, g_wiz.territoryCode, g_wiz.placeholder);
    g_wiz.period = period ? period : 7;

    // Must follow the territory substitution above, since the state file's name is taken from the
    // final configuration name.
    StateFileName(g_wiz.configName, (g_wiz.switches & WIZSW_WIZ) != 0, g_wiz.infName, sizeof g_wiz.infName);
    u32 dat = 0;
    bool firstRun = true;
    if (ini_Load(g_wiz.infName)) {
        // A state file without DAT counts as a first run, just like a missing one.
        firstRun = !ini_GetKey("UPDATE", "DAT", nullptr, 0, &dat);
        ini_Free();
    }
    const u32 now = wiz_Now();
    if (firstRun) {
        if (!page_ShowAgreement()) {
            g_wiz.declined = true;
            return 0;
        }
        // On a first run `dat` is still 0; forcing carries the run past the due test.
        g_wiz.force = true;
        g_wiz.nextDue = dueAfterPeriod();
    } else {
        g_wiz.nextDue = dat;
    }
    // A local run needs neither the contact dialog nor a connection, and is not held back by the
    // due time.
    if (g_wiz.local) {
        g_wiz.nextDue = dueAfterPeriod();
        return 1;
    }
    // With DAT at 1000, a clock of 1001 forces the update, 1000 goes on without forcing, and 999
    // stops here unless a check, a forced run or a pack-only run was asked for.
    if (dat < now) g_wiz.force = true;
    if (now < dat && !g_wiz.check && !g_wiz.force && !g_wiz.packOnly) return 0;

    page_OpenContact();
    if (!g_wiz.drive) {
        const u32 r = ftp_Connect(g_wiz.mainWindow, g_wiz.url, 0, nullptr, nullptr);
        if (r != 0) {
            // A cancelled connection also ends with a failure code, but the user needs no error
            // box for it.
            if (!g_wiz.aborted) wiz_Error("%s", ftp_LastError());
            return 0;
        }
    }
    if (g_wiz.aborted) return 0;
    if (g_wiz.contactDialog) SendMessage(g_wiz.contactDialog, WIZ_CONNECTED, 0, 0);
    if (!ChangeServerDir(g_wiz.mainWindow, g_wiz.dir) || g_wiz.aborted) return 0;
    page_ContactText("Getting update information.\nPlease wait.");
    // Moved on only once the server's folder was reached; after a failed contact a later run still
    // has the stored time in `nextDue`.
    g_wiz.nextDue = dueAfterPeriod();
    return 1;
}

int ReadCommandFile(const char* territory) {
    wiz_BeginWork();
    // The destructor ends the work on every return path, so a finish deferred meanwhile is not
    // left waiting.
    struct Done {
        ~Done() { wiz_EndWork(); }
    } done;
    if (territory && territory[0]) {
        char path[2 * kTextSize + 4];
        if (g_wiz.drive) {
            const size_t n = strlen(g_wiz.dir);
            // A backslash is added only where one is needed: "UPD" and "DE" give "UPD\DE", "UPD/"
            // gives "UPD/DE", and an empty folder gives "DE".
            const bool sep = n && (g_wiz.dir[n - 1] == '/' || g_wiz.dir[n - 1] == '\\');
            snprintf(path, sizeof path, "%s%s%s", g_wiz.dir, sep || !n ? "" : "\\", territory);
        } else {
            snprintf(path, sizeof path, "%s//%s", g_wiz.dir, territory);
        }
        // The path is built before this, as `territory` may point at this very text. The tests
        // further down ask only whether the pointer is null, which clearing the text does not
        // change.
        g_wiz.territory[0] = 0;  // one extra pass only
        if (!ChangeServerDir(g_wiz.mainWindow, path)) return 0;
    }
    if (!nameAllowed("CMD", g_wiz.cmd)) return 0;
    if (!g_wiz.local && !FetchFile(g_wiz.mainWindow, g_wiz.cmd, g_wiz.cmd, 8192, false)) return 0;
    // Comes before ini_Load, so nothing in an unsigned file is acted on when a key is set.
    if (!commandFileSigned()) return 0;
    if (!ini_Load(g_wiz.cmd)) {
        wiz_Error("%s", kNoConfig);
        return 0;
    }
    getText("HEADER", "EXE", g_wiz.exe);
    getText("HEADER", "DST", g_wiz.dst);
    getText("HEADER", "PRODUCT", g_wiz.product);
    if ((g_wiz.exe[0] && !nameAllowed("EXE", g_wiz.exe)) || (g_wiz.dst[0] && !nameAllowed("DST", g_wiz.dst))) {
        ini_Free();
        return 0;
    }
    // The resource file is not among the items to fetch; when named, it must already be on the
    // disk.
    if (g_wiz.dst[0] && GetFileAttributes(g_wiz.dst) == INVALID_FILE_ATTRIBUTES) {
        ini_Free();
        wiz_Error("ERROR: Resource file could not be found or opened.");
        return 0;
    }
    if (!g_wiz.product[0]) snprintf(g_wiz.product, sizeof g_wiz.product, "%s", kDefaultProduct);

    // Every name the file gives is looked at before anything is fetched.
    static const char* const kPrecheck[] = {"REVEXE", "UPD", "RESEXE", "SRC", "CCBIN", "WIZ"};
    for (const char* key : kPrecheck) {
        char value[kTextSize];
        UpdateItem it;
        if (!ini_GetKey("PRECHECK", key, value, sizeof value, nullptr) || !value[0]) continue;
        if (!item_Parse(value, &it) || !nameAllowed(key, it.name) || (!g_wiz.local && !hashGiven(key, it))) {
            ini_Free();
            // The name and hash checks show their own box; this one covers an entry that could not
            // be parsed.
            if (!g_wiz.error) wiz_Error("ERROR: The update names a file that may not be written (%s).", key);
            return 0;
        }
    }
    // REMOVE entries download nothing, so they need an allowed name but no hash.
    if (!sectionNamesAllowed("EXECUTE", "EXE", !g_wiz.local) || !sectionNamesAllowed("COPY", "COPY", !g_wiz.local) ||
        !sectionNamesAllowed("REMOVE", "REMOVE", false)) {
        ini_Free();
        return 0;
    }

    // Drops the list of an earlier pass, so its items are not handled twice.
    item_FreeAll();
    bool ok = true;
    // A territory pass skips these three; `revexe` and `resexe` keep what the pass without a
    // territory put there.
    if (!territory) {
        ok = addPrecheck("REVEXE", g_wiz.revexe) && addPrecheck("UPD", nullptr) && addPrecheck("RESEXE", g_wiz.resexe);
    }
    ok = ok && addPrecheck("SRC", g_wiz.src) && addPrecheck("CCBIN", g_wiz.ccbin) && addPrecheck("WIZ", g_wiz.wiz);
    if (!ok) {
        ini_Free();
        return 0;
    }
    item_Prune(&g_wiz.downloadTotal);
    // The PRECHECK items are installed now because one of them is the packer, which runPackerWork
    // starts below. InstallKind's outcome is read from the run's flags.
    InstallKind(ITEM_PRECHECK);
    if (g_wiz.aborted || g_wiz.error || g_wiz.fatal) {
        ini_Free();
        return 0;
    }
    ok = addRepeated("EXECUTE", "EXE", ITEM_EXECUTE) && addRepeated("COPY", "COPY", ITEM_COPY) &&
         addRepeated("REMOVE", "REMOVE", ITEM_REMOVE);
    // The command file must stay loaded until its last section is read, and be freed before
    // runPackerWork loads "update.lst".
    ini_Free();
    if (!ok || !runPackerWork()) return 0;
    // The counters start afresh, so bytes fetched for the PRECHECK items do not count in the
    // progress of the main download. The second prune then works out the total for the complete
    // list.
    g_wiz.downloadTotal = g_wiz.finishedBytes = g_wiz.fileSize = g_wiz.fileBytes = 0;
    item_Prune(&g_wiz.downloadTotal);
    CheckLocalDir();
    return 1;
}
