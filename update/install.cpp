// Fetching, installing, packing and the finish.
#include "update/install.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dialog/dialog.h"
#include "platform/files/fileops.h"
#include "platform/lz32/lz32.h"
#include "platform/process/process.h"
#include "platform/sys/crypto.h"
#include "update/ftp.h"
#include "update/item.h"
#include "update/pages.h"
#include "update/wizard.h"
#include "update/wizcfg.h"

namespace {

// Brings an update from the server or a drive folder to the working folder. DownloadPhase runs
// InstallKind for one kind after another; that fetches each item to a temporary file through
// FetchFile, which checks and expands it, and then renames it into place. PackResources afterwards
// hands the resource items to an external packer, and FinishUpdate shows the closing messages,
// cleans up and starts the next program. The steps talk through g_wiz: its aborted, fatal and
// error flags, set in one step, decide what later steps do. The waiting loops pump window
// messages, so aborted can become true in the middle of a call.
bool sameNoCase(const char* a, const char* b) {
    for (;; a++, b++) {
        const char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
        const char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
        if (x != y) return false;
        if (!x) return true;
    }
}

u32 fileSize(const char* name, bool* ok) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    *ok = GetFileAttributesEx(name, GetFileExInfoStandard, &d) && !(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (!*ok) return 0;
    // A size past 32 bits is given as the largest value, so its low half is not taken for the size
    // of a small file.
    return d.nFileSizeHigh ? 0xFFFFFFFFu : d.nFileSizeLow;
}

// The last-write time is what item_Prune compares with the listed time, so it decides whether the
// item counts as up to date later. The creation time is left alone.
bool setTimes(const char* name, u32 time) {
    HFILE f = _lopen(name, OF_READ);
    if (f == HFILE_ERROR) return false;
    const FILETIME ft = pl_FileTimeFromUnix(time);
    const bool ok = SetFileTime(f, nullptr, &ft, &ft);
    _lclose(f);
    return ok;
}

// The LZ step of a fetch: the file expanded in place (copied when not compressed).
bool expandInPlace(const char* remote, const char* local) {
    char temp[MAX_PATH];
    // With 0 as its number the call also creates the file, so each failure below has to delete it.
    // It lies in the working folder, as InstallKind's temporary files do, which keeps the rename
    // on one volume.
    if (!GetTempFileName(".", "TMP", 0, temp)) {
        wiz_Error("%s - %s [%s][%s](%d)", "ERROR: An error during LZ file open.", remote, local, "TMP",
                  static_cast<int>(GetLastError()));
        return false;
    }
    OFSTRUCT a, b;
    const int in = LZOpenFile(local, &a, OF_READ);
    // The output is opened just when the input was, so a negative `in` is the first failure and
    // its code is the one reported.
    const int out = in >= 0 ? LZOpenFile(temp, &b, OF_CREATE) : -1;
    if (in < 0 || out < 0) {
        const int code = in < 0 ? in : out;
        if (in >= 0) LZClose(in);
        DeleteFile(temp);
        wiz_Error("%s - %s [%s][%s](%d)", "ERROR: An error during LZ file open.", remote, local, temp, code);
        return false;
    }
    const LONG copied = LZCopy(in, out);
    // Read before the two LZClose calls, which could replace the error code.
    const DWORD system = GetLastError();
    LZClose(in);
    LZClose(out);
    if (copied < 0) {
        DeleteFile(temp);
        wiz_Error("%s - %s [%s][%s](%d:%d)", "ERROR: An error during file decompression.", remote, local, temp,
                  static_cast<int>(copied), static_cast<int>(system));
        return false;
    }
    // Both handles are closed by now, as Windows may refuse to replace or delete an open file. If
    // the rename fails, `local` still holds the bytes as fetched.
    if (!MoveFileEx(temp, local, MOVEFILE_REPLACE_EXISTING)) {
        const DWORD e = GetLastError();
        DeleteFile(temp);
        wiz_Error("%s - %s [%s][%s](%d:%d)", "ERROR: An error during file decompression.", remote, local, temp, 0,
                  static_cast<int>(e));
        return false;
    }
    return true;
}

bool isProgram(const UpdateItem* it) {
    // An empty configured name is passed over before it is compared.
    return it->kind == ITEM_EXECUTE || (g_wiz.exe[0] && sameNoCase(it->name, g_wiz.exe)) ||
           (g_wiz.resexe[0] && sameNoCase(it->name, g_wiz.resexe));
}

void installWizard(const UpdateItem* it, const char* temp) {
    if (!DeleteFile("update.new")) {
        const DWORD e = GetLastError();
        if (e != ERROR_FILE_NOT_FOUND) wiz_Warning("%s (Update.new) (%lu)", "WARNING: Could not delete file.", static_cast<unsigned long>(e));
    }
    // The item goes to kNewWizard and not to its listed name.
    if (!MoveFileEx(temp, kNewWizard, MOVEFILE_REPLACE_EXISTING)) {
        wiz_Error("%s (%lu)", "ERROR: Could not move file.", static_cast<unsigned long>(GetLastError()));
        return;
    }
    setTimes(kNewWizard, it->time);
    pl_MarkExecutable(kNewWizard);
}

// The new file takes the old one's place in one rename: there is never a moment without
// either of them.
void installFile(const UpdateItem* it, const char* temp) {
    if (!MoveFileEx(temp, it->name, MOVEFILE_REPLACE_EXISTING)) {
        wiz_Error("%s (%s) (%lu)", "ERROR: Could not move file.", it->name, static_cast<unsigned long>(GetLastError()));
        return;
    }
    setTimes(it->name, it->time);
    if (isProgram(it)) pl_MarkExecutable(it->name);
    // Replacing the file named in g_wiz.wiz also sets WIZSW_NOEXEC, which keeps FinishUpdate from
    // starting the product again.
    if (g_wiz.wiz[0] && sameNoCase(it->name, g_wiz.wiz)) g_wiz.switches |= WIZSW_NEWCONFIG | WIZSW_NOEXEC;
}

void refreshProgress() {
    if (g_wiz.currentDialog) UpdateProgress();
}

}  // namespace

// The arguments are joined by single blanks without quotes, so one with a blank in it looks like
// two. Text longer than size - 1 characters is cut.
void JoinCommandLine(const char* const* argv, char* out, u32 size) {
    std::string s;
    for (const char* const* a = argv; *a; a++) {
        if (!s.empty()) s += ' ';
        s += *a;
    }
    snprintf(out, size, "%s", s.c_str());
}

void StopServerWork() {
    ftp_StopTransfer();
    ftp_Disconnect();
}

int ChangeServerDir(HWND window, const char* directory) {
    if (g_wiz.drive) {
        std::string dir = directory ? directory : "";
        for (char& c : dir)
            if (c == '/') c = '\\';
        // With drive 'D' and the directory "a/b" the path becomes "D:\a\b". Nothing is looked up
        // here: a folder that is not there shows up when FetchFile copies from it.
        snprintf(g_wiz.drivePath, sizeof g_wiz.drivePath, "%c:\\%s", g_wiz.drive, dir.c_str());
        return 1;
    }
    // Cleared before the listing starts; a flag left from the transfer before would end the wait
    // below at once.
    g_wiz.transferDone = false;
    const u32 r = ftp_ListDir(window, directory);
    if (r != 0) {
        if (!g_wiz.aborted) wiz_Error("%s", ftp_LastError());
        return 0;
    }
    while (!g_wiz.transferDone && !g_wiz.aborted) {
        // With no handles to wait for, this returns on window input or after 100 ms, so the flags
        // are looked at again even when no input comes.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        if (!wiz_Pump()) g_wiz.aborted = true;
    }
    if (g_wiz.aborted) return 0;
    if (g_wiz.transferResult != 1) {
        wiz_Error("%s", ftp_LastError());
        return 0;
    }
    return 1;
}

void CheckLocalDir() {
    if (!g_wiz.localDir[0]) return;
    if (!ChangeServerDir(g_wiz.mainWindow, g_wiz.localDir)) return;
    // InstallKind reads this mark to choose the folder it fetches the item from.
    for (UpdateItem* it = item_List; it; it = it->next) it->inLocal = ftp_FindInListing(it->name) ? 1 : 0;
    // Goes back to the main folder, which the fetches of unmarked items count on.
    ChangeServerDir(g_wiz.mainWindow, g_wiz.dir);
}

bool FileHashIs(const char* path, const u8 hash[32]) {
    HFILE f = _lopen(path, OF_READ);
    PlHash h;
    if (f == HFILE_ERROR) return false;
    if (!pl_HashStart(&h)) {
        _lclose(f);
        return false;
    }
    // Static, to keep 64 KiB off the stack. The buffer is shared by all calls, so two must not run
    // at the same time.
    static char buf[65536];
    bool ok = true;
    for (;;) {
        const UINT n = _lread(f, buf, sizeof buf);
        if (n == static_cast<UINT>(HFILE_ERROR)) {
            // A read error is not the end of the file: the hash is still finished below, but the
            // result is false whatever it comes to.
            ok = false;
            break;
        }
        if (n == 0) break;
        pl_HashAdd(&h, buf, n);
    }
    _lclose(f);
    u8 got[PL_HASH_BYTES];
    pl_HashEnd(&h, got);
    return ok && memcmp(got, hash, sizeof got) == 0;
}

u32 FetchFile(HWND window, const char* remote, const char* local, u32 expectedSize, bool checkSize, const u8* hash) {
    u32 size = 0;
    bool ok = false;
    if (g_wiz.drive) {
        char from[700], mapped[4096];
        snprintf(from, sizeof from, "%s\\%s", g_wiz.drivePath, remote);
        // A drive whose folder is not named in the environment finds nothing.
        char text[512];
        snprintf(text, sizeof text, "ERROR: File (%s) could not be found or opened.", remote);
        if (!pl_MapDrivePath(from, mapped, sizeof mapped)) {
            wiz_Error("%s (%d)", text, static_cast<int>(ERROR_PATH_NOT_FOUND));
            return 0;
        }
        // FALSE lets the copy overwrite, which InstallKind needs because its temporary file
        // already exists.
        if (!CopyFile(mapped, local, FALSE)) {
            wiz_Error("%s (%d)", text, static_cast<int>(GetLastError()));
            return 0;
        }
        size = fileSize(local, &ok);
    } else {
        g_wiz.transferDone = false;
        g_wiz.lastProgress = 0;
        const u32 r = ftp_GetFile(window, remote, local, expectedSize);
        if (r != 0) {
            // A Winsock failure ends the whole run and not just this file: InstallKind stops at
            // its next item and DownloadPhase goes to the finish.
            if (r & FTP_ERR_WINSOCK) g_wiz.fatal = true;
            if (!g_wiz.aborted) wiz_Error("%s", ftp_LastError());
            return 0;
        }
        while (!g_wiz.transferDone && !g_wiz.aborted) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
            if (!wiz_Pump()) g_wiz.aborted = true;
            refreshProgress();
        }
        if (g_wiz.aborted || g_wiz.transferResult != 1) {
            if (!g_wiz.aborted) wiz_Error("%s", ftp_LastError());
            // The transfer is stopped before its partial file is deleted, so that it is no longer
            // writing there. After an abort no error box is shown.
            ftp_StopTransfer();
            DeleteFile(local);
            return 0;
        }
        if (g_wiz.currentDialog) {
            page_SetBar(1010, 1011, 100);
            SetDlgItemText(g_wiz.currentDialog, 1014, "Bytes remaining on this file: 0");
        }
        size = fileSize(local, &ok);
    }
    if (!ok) {
        wiz_Error("ERROR: File (%s) could not be found or opened.", remote);
        return 0;
    }
    // A file that is not the listed size is cut or not the one listed: never installed.
    if (checkSize && expectedSize && size != expectedSize) {
        DeleteFile(local);
        wiz_Error("ERROR: File (%s) has %u bytes, not the %u listed.", remote, size, expectedSize);
        return 0;
    }
    // A signed update lists each file's hash: anything else is not installed, nor run.
    if (hash && !FileHashIs(local, hash)) {
        DeleteFile(local);
        wiz_Error("ERROR: File (%s) is not the file the signed update lists.", remote);
        return 0;
    }
    // Expansion replaces the contents, so it has to follow the size and hash checks, which are
    // about the bytes as fetched. `size` keeps the fetched count as well, not the expanded one.
    if (!expandInPlace(remote, local)) return 0;
    // Added in 64 bits and then capped: 4294967000 finished bytes and a file of 500 make
    // 4294967500, which is stored as 4294967295.
    const u64 finished = static_cast<u64>(g_wiz.finishedBytes) + size;
    g_wiz.finishedBytes = finished > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(finished);
    // The callers read 0 as a failure; an empty file is fetched all the same.
    return size ? size : 1;
}

void InstallKind(u32 kind) {
    for (UpdateItem* it = item_List; it; it = it->next) {
        if (g_wiz.aborted) break;
        // Looked at before each item, so the one that set fatal has already cleaned up after
        // itself.
        if (g_wiz.fatal) {
            g_wiz.error = true;
            break;
        }
        if (it->kind != kind) continue;
        if (kind == ITEM_REMOVE) {
            DeleteFile(it->name);
            continue;
        }
        g_wiz.fileSize = it->size;
        g_wiz.fileBytes = 0;
        // Stays empty under /LOCAL, where nothing is fetched, and the delete at the end of the
        // loop is then skipped.
        char temp[MAX_PATH] = "";
        const bool wizard = sameNoCase(it->name, kWizardItem);
        if (!g_wiz.local) {
            if (kind == ITEM_PACKONLY) {
                // Nothing is fetched for these: item_Prune found the local file with its listed
                // time. As a resource the item is then picked up by PackResources.
                it->kind = ITEM_RESOURCE;
                continue;
            }
            if (!GetTempFileName(".", "WIZ", 0, temp)) {
                wiz_Error("%s (%s) (%lu)", "ERROR: Could not move file.", it->name, static_cast<unsigned long>(GetLastError()));
                continue;
            }
            if (it->inLocal) ChangeServerDir(g_wiz.mainWindow, g_wiz.localDir);
            const u32 got = FetchFile(g_wiz.mainWindow, it->name, temp, it->size, true, it->hasHash ? it->hash : nullptr);
            // Done before the result is looked at, so a failed fetch also leaves the main folder
            // set for the next item.
            if (it->inLocal) ChangeServerDir(g_wiz.mainWindow, g_wiz.dir);
            if (!got) {
                if (!g_wiz.aborted) g_wiz.error = true;
                // A failed precheck item stops the run; other kinds set just the error flag, and
                // the loop goes on with the next item.
                if (kind == ITEM_PRECHECK) g_wiz.fatal = true;
                DeleteFile(temp);
                continue;
            }
            if (wizard) installWizard(it, temp);
            else installFile(it, temp);
        }
        // Under /LOCAL the files are in place already; a wizard named there is left alone.
        if (kind == ITEM_EXECUTE && !wizard) {
            const char* argv[] = {it->name, nullptr};
            RunProgram(argv, false);
        }
        if (g_wiz.drive) {
            // What is left goes down by the listed size and stops at 0: 5000 left and an item of
            // 6000 give 0, where a plain unsigned subtraction would wrap to a huge number.
            g_wiz.downloadTotal = g_wiz.downloadTotal > it->size ? g_wiz.downloadTotal - it->size : 0;
            refreshProgress();
        }
        // After a successful rename nothing has this name any more; after a failed one this
        // removes the leftover.
        if (temp[0]) DeleteFile(temp);
    }
}

void DownloadPhase() {
    wiz_BeginWork();
    g_wiz.phaseStarted = true;
    g_wiz.phaseStart = wiz_Now();
    g_wiz.refreshNoted = false;
    page_Animation(1020, 109);
    // ITEM_RESOURCE has to come before ITEM_PACKONLY. The pack-only pass turns its items into
    // resources, and a resource pass after it would download them all.
    for (u32 kind : {ITEM_EXECUTE, ITEM_RESOURCE, ITEM_PACKONLY, ITEM_COPY, ITEM_REMOVE}) InstallKind(kind);
    HWND page = g_wiz.currentDialog;
    if (g_wiz.aborted) {
        page_Animation(1020, 0);
    } else if (g_wiz.fatal) {
        page_Animation(1020, 0);
        g_wiz.error = true;
        StopServerWork();
        // Posted, not called, so the finish runs from the message loop once this function has
        // returned.
        PostMessage(g_wiz.mainWindow, WIZ_FINISH, 0, 0);
        if (page && IsWindow(page)) DestroyWindow(page);
        // Cleared just when it still names this page, so that a page put up in the meantime is
        // kept.
        if (g_wiz.currentDialog == page) g_wiz.currentDialog = nullptr;
    } else {
        page_SetBar(1010, 1011, 100);
        page_SetBar(1012, 1013, 100);
        g_wiz.downloadTotal = g_wiz.finishedBytes = g_wiz.fileSize = g_wiz.fileBytes = 0;
        page_ZeroLabels();
        UpdateProgress();
        page_Animation(1020, 0);
        PackResources();
        if (page && IsWindow(page)) PostMessage(page, WIZ_CLEANUP, 0, 0);
    }
    wiz_EndWork();
}

void PackResources() {
    // This pair of begin and end lies inside DownloadPhase's own pair, so the two have to nest.
    // The function has no early return, which would leave the work open.
    wiz_BeginWork();
    u32 left = item_CountKind(ITEM_RESOURCE);
    page_Animation(1020, 0);
    char line[128];
    snprintf(line, sizeof line, "Updating resource.  Files remaining: %u", left);
    page_Line(1005, line);
    page_Animation(1018, 107);
    page_SetBar(1010, 1011, 100);
    page_SetBar(1012, 1013, 100);
    g_wiz.downloadTotal = g_wiz.finishedBytes = g_wiz.fileSize = g_wiz.fileBytes = 0;
    page_ZeroLabels();
    // Runs the packer to its end. Its output goes to a temporary file that is deleted unread; the
    // exit code alone decides, and 0 is success.
    auto run = [](const char* const* argv) {
        char temp[MAX_PATH];
        char text[512];
        JoinCommandLine(argv, text, sizeof text);
        if (!GetTempFileName(".", "WIZ", 0, temp)) {
            wiz_Error("ERROR: Could not execute PACK.EXE.");
            return false;
        }
        DWORD code = 0;
        const int started = RunAndCapture(argv, true, &code, temp);
        DeleteFile(temp);
        if (started != 0) {
            wiz_Error("ERROR: Could not execute PACK.EXE.");
            return false;
        }
        if (code != 0) {
            wiz_Error("%s %d. (%s)", "ERROR: PACK returned error code", static_cast<int>(code), text);
            return false;
        }
        return true;
    };
    const bool packer = g_wiz.resexe[0] && g_wiz.dst[0];
    // With packOnly set the file is just compacted, and no item is encoded into it.
    if (packer && g_wiz.packOnly) {
        const char* argv[] = {g_wiz.resexe, g_wiz.dst, "/COMPACT", nullptr};
        run(argv);
    } else if (packer) {
        for (UpdateItem* it = item_List; it && !g_wiz.aborted; it = it->next) {
            if (it->kind != ITEM_RESOURCE) continue;
            wiz_Pump();
            // The flag is read again because the pump may have handled a cancel since the loop's
            // own test.
            if (g_wiz.aborted) break;
            snprintf(line, sizeof line, "Updating resource.  Files remaining: %u", left);
            page_Line(1005, line);
            const char* argv[] = {g_wiz.resexe, g_wiz.dst, it->name, "/ENCODE", nullptr};
            const bool ok = run(argv);
            wiz_Wait(200);
            // `left` is unsigned, and the test keeps it from wrapping below 0.
            if (left) left--;
            // The loose file goes away just when the packer reported success; after a failure it
            // stays in the folder.
            if (ok) DeleteFile(it->name);
        }
        if (g_wiz.compress && !g_wiz.aborted) {
            page_Line(1005, "Optimizing resource. This can take several minutes. Please wait.");
            const char* argv[] = {g_wiz.resexe, g_wiz.dst, "/COMPACT", nullptr};
            run(argv);
        }
    }
    page_Animation(1018, 0);
    wiz_EndWork();
}

int RunAndCapture(const char* const* argv, bool wait, DWORD* exitCode, const char* outputFile) {
    PROCESS_INFORMATION pi;
    if (!pl_CreateProcess(argv, outputFile, &pi)) return -1;
    // Without wait the exit code is left as the caller set it.
    if (wait) {
        // The wait serves the window's messages, so the pages stay alive meanwhile.
        while (WaitForSingleObject(pi.hProcess, 20) == WAIT_TIMEOUT) wiz_Pump();
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        if (exitCode) *exitCode = code;
    }
    // Closing the handle does not end the program: one that was not waited for runs on.
    CloseHandle(pi.hProcess);
    return 0;
}

int RunProgram(const char* const* argv, bool wait) {
    DWORD code = 0;
    if (RunAndCapture(argv, wait, &code, nullptr) != 0) return -1;
    return wait ? static_cast<int>(code) : 0;
}

bool CloseGame() {
    if (!g_wiz.gameWindow) return true;
    for (;;) {
        PostMessage(g_wiz.gameWindow, WM_CLOSE, 0, 0);
        wiz_Wait(1000);
        // One round takes up to 16 seconds, 1 and then five times 3, and ends early when the
        // window is gone. OK in the box starts another round with a new WM_CLOSE.
        for (int i = 0; i < 5 && IsWindow(g_wiz.gameWindow); i++) wiz_Wait(3000);
        if (!IsWindow(g_wiz.gameWindow)) break;
        // The person may give up on the game instead of waiting for ever.
        if (wiz_Box(MB_OKCANCEL, "Attempts to close down %s have failed. Please close down %s.", g_wiz.product,
                    g_wiz.product) == IDCANCEL)
            return false;
    }
    // Set just when a game was open and has closed; FinishUpdate starts the product again on this
    // flag.
    g_wiz.restartProduct = true;
    return true;
}

void FinishUpdate(int exitCode) {
    g_wiz.exitCode = exitCode;
    // A failed or cancelled run writes 0 in place of nextDue. The condition is the whole "error or
    // aborted", as || binds tighter than ?:.
    WriteStateFile(g_wiz.error || g_wiz.aborted ? 0 : g_wiz.nextDue);
    if (g_wiz.error)
        wiz_Box(MB_OK | MB_TOPMOST,
                "An error occured during the update process.  Please correct the problem and re-run Update.exe.");
    if (!g_wiz.gameWindow && !g_wiz.offered && !g_wiz.error && !g_wiz.aborted && !g_wiz.declined &&
        !g_wiz.newWizardPending)
        wiz_Box(MB_OK, "No update needed.");
    // A pending new wizard holds the restart back, because the hand-over further down closes the
    // game itself.
    if (g_wiz.restartProduct && !g_wiz.error && !g_wiz.aborted && !(g_wiz.switches & WIZSW_NOEXEC) &&
        !g_wiz.newWizardPending && g_wiz.exe[0]) {
        const char* argv[] = {g_wiz.exe, nullptr};
        RunProgram(argv, false);
    }
    // The order sets which result wins: declined, then aborted, then error. With none of them the
    // caller's exit code stands.
    if (g_wiz.declined) {
        DeleteFile(g_wiz.infName);
        g_wiz.exitCode = WIZ_EXIT_CANCELLED;
    } else if (g_wiz.aborted) {
        g_wiz.exitCode = WIZ_EXIT_CANCELLED;
    } else if (g_wiz.error) {
        g_wiz.exitCode = WIZ_EXIT_ERROR;
    }
    DeleteFile("!tmpfile.$$$");
    DeleteFile("!tmpexec.$$$");
    DeleteFile("update.lst");
    if (g_wiz.newWizardPending) {
        const char* text = "A new version of the Update Wizard has been downloaded.  The new Update Wizard will now run.";
        if (!g_wiz.gameWindow) {
            wiz_Box(MB_OK, "%s", text);
        } else {
            char closing[256];
            snprintf(closing, sizeof closing, "This process will attempt to close %s if open.", g_wiz.product);
            wiz_Box(MB_OK, "%s %s", text, closing);
        }
        if (g_wiz.gameWindow && !CloseGame()) {
            g_wiz.exitCode = WIZ_EXIT_CANCELLED;
            WriteStateFile(0);
            return;
        }
        if (!(g_wiz.switches & WIZSW_NOREV)) {
            // The wizard's own arguments, each in upper case, after "/RUN".
            char upper[sizeof g_wiz.commandLine];
            // A copy, because strtok writes terminators into its text and the command line in
            // g_wiz has to stay whole. The arguments point into it, so it must live until
            // RunProgram has returned.
            snprintf(upper, sizeof upper, "%s", g_wiz.commandLine);
            for (char* p = upper; *p; p++)
                if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 32);
            const char* argv[64];
            int n = 0;
            argv[n++] = kSwapProgram;
            argv[n++] = "/RUN";
            // Two of the 64 places are taken by the program and "/RUN" and the last is kept for
            // the closing null, so up to 61 arguments are passed on and further ones are dropped.
            for (char* tok = strtok(upper, " \t"); tok && n < 63; tok = strtok(nullptr, " \t")) argv[n++] = tok;
            argv[n] = nullptr;
            RunProgram(argv, false);
        }
        // Also reached with WIZSW_NOREV, where the swap program is not started: the exit code is
        // the same in both cases.
        WriteStateFile(0);
        g_wiz.exitCode = WIZ_EXIT_HANDED_OVER;
    }
}
