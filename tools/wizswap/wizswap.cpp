// wizswap: puts a newly downloaded update wizard in the place of the one that started it.
//
//   wizswap /RUN ARGUMENTS...
//
// Started by the wizard, which then ends: wizswap notes the wizard's own program file (from
// the note of its creator that the process layer leaves it, so the wizard is found even
// when it has ended before wizswap could look at it), waits for the wizard to end, moves "UPDATE.NEW" from the working folder over that file (by way
// of a copy beside it when the two lie on different file systems), marks it as a program
// and starts it with its arguments ("/RUN" and the old wizard's command line), without
// waiting for it. Exit code 0 done, 1 failed (nothing was replaced), 2 bad usage.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/fileops.h"
#include "platform/files/files.h"
#include "platform/files/pl_ascii.h"
#include "platform/process/process.h"
#include "platform/win/timer.h"

namespace {

constexpr const char* kNewWizard = "UPDATE.NEW";
constexpr const char* kWizardName = "update";
constexpr DWORD kWaitMs = 60000;

const char* baseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The wizard: the process that started this one, when that was the wizard (found even
// when it has ended already: it ends as soon as it has started this program); else the
// parent, when it is the wizard; else the wizard beside this program, with the parent as
// the process to wait for.
bool findWizard(DWORD parent, DWORD* pid, std::string* path) {
    char p[4096];
    DWORD creator = 0;
    if (pl_CreatorProcess(&creator, p, sizeof p) && pl_EqualNoCase(baseName(p), kWizardName)) {
        *pid = creator;
        *path = p;
        return true;
    }
    *pid = parent;
    if (parent > 1 && pl_ProcessProgramPath(parent, p, sizeof p) && pl_EqualNoCase(baseName(p), kWizardName)) {
        *path = p;
        return true;
    }
    if (!pl_ProcessProgramPath(GetCurrentProcessId(), p, sizeof p)) return false;
    std::string beside(p, static_cast<size_t>(baseName(p) - p));
    beside += kWizardName;
    if (GetFileAttributes(beside.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    *path = beside;
    return true;
}

// Gone: ended, or its id runs another program now (taken again after the end, or the
// process that took this one over).
bool wizardGone(DWORD pid, const std::string& path) {
    char p[4096];
    if (!pl_ProcessAlive(pid) || !pl_ProcessProgramPath(pid, p, sizeof p)) return true;
    return path != p;
}

// UPDATE.NEW over the wizard, renamed where it can be, else copied beside it and renamed.
bool replaceWizard(const std::string& wizard) {
    if (MoveFileEx(kNewWizard, wizard.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return pl_MarkExecutable(wizard.c_str()) != FALSE;
    std::string temp = wizard + ".$$$";
    bool ok = CopyFile(kNewWizard, temp.c_str(), FALSE) && pl_MarkExecutable(temp.c_str()) &&
              MoveFileEx(temp.c_str(), wizard.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) {
        DeleteFile(temp.c_str());
        return false;
    }
    DeleteFile(kNewWizard);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // First of all: once the parent has ended, another process takes this one over.
    const DWORD parent = pl_ParentProcessId();
    if (argc < 2 || !pl_EqualNoCase(argv[1], "/RUN")) {
        fprintf(stderr, "usage: wizswap /RUN ARGUMENTS...\n");
        return 2;
    }
    std::string wizard;
    DWORD wizardPid = 0;
    if (!findWizard(parent, &wizardPid, &wizard)) {
        fprintf(stderr, "wizswap: cannot find the update wizard's program\n");
        return 1;
    }
    const DWORD start = GetTickCount();
    while (!wizardGone(wizardPid, wizard)) {
        if (GetTickCount() - start > kWaitMs) {
            fprintf(stderr, "wizswap: the update wizard did not end\n");
            return 1;
        }
        Sleep(50);
    }
    if (GetFileAttributes(kNewWizard) == INVALID_FILE_ATTRIBUTES) {
        fprintf(stderr, "wizswap: no %s here\n", kNewWizard);
        return 1;
    }
    if (!replaceWizard(wizard)) {
        fprintf(stderr, "wizswap: cannot put %s in the place of %s (%lu)\n", kNewWizard, wizard.c_str(),
                static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    std::vector<const char*> args;
    args.push_back(wizard.c_str());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    PROCESS_INFORMATION pi;
    if (!pl_CreateProcess(args.data(), nullptr, &pi)) {
        fprintf(stderr, "wizswap: cannot start %s\n", wizard.c_str());
        return 1;
    }
    CloseHandle(pi.hProcess);
    return 0;
}
