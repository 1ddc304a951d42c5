// `pff`: makes, lists and unpacks PFF archives with the game's own archive code; and
// the content build step that packs content/ravero/ into the game archive.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/mem.h"
#include "core/pff.h"
#include "tools/gunship-data/tool.h"

namespace fs = std::filesystem;

namespace {

// Creating gathers whole host files in memory as InputFile values and hands them to writeArchive,
// which the content build step uses as well. Listing and extracting go through openArchive
// instead, and need the arenas started before the archive is opened; once it is open, they close
// it first and shut the memory down after. The command functions return an exit code: 0 for done,
// 1 for a failure already reported on stderr, 2 for wrong usage, which tool_Pff answers with the
// usage text.
struct InputFile {
    std::string name;
    std::string data;
    u32 flags;
};

// Arenas for one run: SYSMEM holds the archive's tables, MEMMGR one whole entry.
bool startArenas(u32 mainSize) { return tool_StartArenas(mainSize, 0x100000, 0x4000000); }

// Names are checked before the archive code is called, so one that is too long stops the run with
// nothing written. The limit depends on the layout: a fixed one for the older form, otherwise what
// the record length leaves for a name. With `old` set, recordLength has no effect.
int writeArchive(const std::string& archive, const std::vector<InputFile>& files, u32 recordLength, bool old) {
    u32 maxName = old ? PFF_OLD_NAME_BYTES : pff_MaxNameLength(recordLength);
    for (const InputFile& f : files) {
        if (f.name.size() > maxName) {
            fprintf(stderr, "gunship-data: entry name '%s' is longer than %u characters\n", f.name.c_str(), maxName);
            return 1;
        }
    }
    // The sources point into the strings of `files` without copying them, so `files` must stay
    // unchanged until the write returns.
    std::vector<PffSource> src;
    for (const InputFile& f : files)
        src.push_back(PffSource{f.name.c_str(), f.data.data(), static_cast<u32>(f.data.size()), f.flags});
    const char* why = "";
    int r = old ? pff_WriteOldArchive(archive.c_str(), src.data(), static_cast<u32>(src.size()), &why)
                : pff_WriteArchive(archive.c_str(), src.data(), static_cast<u32>(src.size()), recordLength, &why);
    if (r != 0) {
        fprintf(stderr, "gunship-data: %s: %s\n", archive.c_str(), why);
        return 1;
    }
    return 0;
}

PffArchive* openArchive(const char* path, bool old) {
    // A path of PFF_PATH_SIZE characters is already too long, since the terminating zero needs a
    // place too. Null is returned after the reason is printed, so callers just return 1.
    if (strlen(path) >= PFF_PATH_SIZE) {
        fprintf(stderr, "gunship-data: %s: the game opens archive paths of at most %u characters\n", path,
                PFF_PATH_SIZE - 1);
        return nullptr;
    }
    PffArchive* a = old ? pff_OpenOld(path) : pff_Open(path);
    // The inserted text completes the article: "not a PFF archive" normally, "not an older PFF
    // archive" with --old.
    if (!a) fprintf(stderr, "gunship-data: %s: missing, unreadable or not a%s PFF archive\n", path, old ? "n older" : "");
    return a;
}

int pffCreate(int argc, char** argv) {
    u32 recordLength = 36;
    bool old = false;
    int i = 0;
    // Options end at the first argument without two dashes, which is the archive; after it, even
    // "--old" is taken as a file to pack. A final --record-length without a value ends up in the
    // unknown option branch.
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        if (!strcmp(argv[i], "--old")) {
            old = true;
        } else if (!strcmp(argv[i], "--record-length") && i + 1 < argc) {
            char* end = nullptr;
            unsigned long v = strtoul(argv[++i], &end, 10);
            // *end rejects text after the digits, such as "36x". A number too large for strtoul
            // comes back as its maximum and fails the upper bound.
            if (!end || *end || v < PFF_RECORD_MIN || v > 0x10000) {
                fprintf(stderr, "gunship-data: bad record length '%s'\n", argv[i]);
                return 2;
            }
            recordLength = static_cast<u32>(v);
        } else {
            fprintf(stderr, "gunship-data: unknown option '%s'\n", argv[i]);
            return 2;
        }
    }
    if (i >= argc) return 2;
    std::string archive = argv[i++];
    std::vector<InputFile> files;
    u32 flags = 0;
    for (; i < argc; ++i) {
        // The flag holds for the next file and is then cleared: "-s a.txt b.txt" scrambles a.txt
        // and stores b.txt plain.
        if (!strcmp(argv[i], "-s")) {
            flags = PFF_FLAG_SCRAMBLED;
            continue;
        }
        // Just the last path component becomes the entry's name: maps/a.txt is stored as a.txt.
        InputFile f{fs::path(argv[i]).filename().string(), {}, flags};
        flags = 0;
        if (!tool_ReadHostFile(argv[i], &f.data)) {
            fprintf(stderr, "gunship-data: cannot read %s\n", argv[i]);
            return 1;
        }
        files.push_back(std::move(f));
    }
    if (flags) return 2;  // -s without a file
    return writeArchive(archive, files, recordLength, old);
}

int pffList(int argc, char** argv) {
    // Both forms have the archive as last argument, hence argv[argc - 1] below. A lone "--old" has
    // argc 1 and is taken as the archive's path.
    bool old = argc == 2 && !strcmp(argv[0], "--old");
    if (argc != 1 && !old) return 2;
    if (!startArenas(0x100000)) return 1;
    PffArchive* a = openArchive(argv[argc - 1], old);
    if (!a) return 1;
    pff_FindFirst(a);
    while (const char* name = pff_FindNext(a, "*")) {
        PffEntry* e = pff_FindEntry(name, a);
        printf("%-19s %10u 0x%08x\n", name, e->size, e->flags);
    }
    pff_Close(a);
    mem_Shutdown();
    return 0;
}

int pffExtract(int argc, char** argv) {
    bool old = argc == 4 && !strcmp(argv[0], "--old");
    if (argc != 3 && !old) return 2;
    // Stepping over --old leaves archive, entry name and output file at args[0], args[1] and
    // args[2] in both forms.
    char** args = argv + (old ? 1 : 0);
    if (!startArenas(0x100000)) return 1;
    PffArchive* a = openArchive(args[0], old);
    if (!a) return 1;
    i32 size = pff_EntrySize(args[1], a);
    int rc = 1;
    if (size < 0) {
        fprintf(stderr, "gunship-data: %s: no entry '%s'\n", args[0], args[1]);
    } else {
        // MEMMGR sized for this entry; the archive's tables stay in SYSMEM.
        mem_SetArenaSizes(static_cast<u32>(size) + 0x1000, 0x100000, 0x4000000);
        // The entry's size is known only after the archive is open, and opening needs arenas, so
        // memory is initialised a second time here with the new sizes. An entry of 5000 bytes asks
        // for 5000 + 4096 = 9096.
        void* data = mem_Init() == 0 ? pff_LoadEntry(args[1], a) : nullptr;
        if (!data) {
            fprintf(stderr, "gunship-data: %s: cannot load '%s'\n", args[0], args[1]);
        } else if (file_SaveFile(args[2], data, static_cast<u32>(size)) != 0) {
            fprintf(stderr, "gunship-data: cannot write %s\n", args[2]);
        } else {
            rc = 0;
        }
    }
    pff_Close(a);
    mem_Shutdown();
    return rc;
}

const char* kUsage =
    "usage: gunship-data pff create [--record-length N] [--old] ARCHIVE [-s] FILE...\n"
    "       gunship-data pff list [--old] ARCHIVE\n"
    "       gunship-data pff extract [--old] ARCHIVE NAME OUTFILE\n"
    "  -s before a file stores it scrambled; names are the files' names (at most 19\n"
    "  characters with 36-byte records, 12 in the older layout)\n";

}  // namespace

// argv[0] is the command group and argv[1] the action; the handlers get what follows. A missing or
// unknown action keeps rc at 2 and so prints the usage.
int tool_Pff(int argc, char** argv) {
    int rc = 2;
    if (argc >= 2 && !strcmp(argv[1], "create")) rc = pffCreate(argc - 2, argv + 2);
    else if (argc >= 2 && !strcmp(argv[1], "list")) rc = pffList(argc - 2, argv + 2);
    else if (argc >= 2 && !strcmp(argv[1], "extract")) rc = pffExtract(argc - 2, argv + 2);
    if (rc == 2) fputs(kUsage, stderr);
    return rc;
}

fs::path tool_ArchiveStage(const fs::path& out) { return out / ".archive"; }

// Packs the files lying directly in the two folders; a subfolder is an error and is not descended
// into. Entries are stored unscrambled in 36-byte records, the default of `pff create`.
int tool_BuildGameArchive(const fs::path& src, const fs::path& out) {
    std::vector<fs::path> paths;
    const fs::path stage = tool_ArchiveStage(out);
    for (const fs::path& dir : {src / "ravero", stage}) {
        std::error_code ec;
        // A missing stage folder is allowed, but a missing ravero folder is not: the iterator then
        // sets `ec` and the loop body never runs, so the check after the loop reports it.
        if (dir == stage && !fs::exists(dir, ec)) continue;  // no step made anything
        for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
            if (!e.is_regular_file()) {
                fprintf(stderr, "gunship-data: %s: only plain files are packed\n", e.path().c_str());
                return 1;
            }
            paths.push_back(e.path());
        }
        if (ec) {
            fprintf(stderr, "gunship-data: cannot read %s: %s\n", dir.c_str(), ec.message().c_str());
            return 1;
        }
    }
    // Sorting by file name alone mixes the two folders into one order, so the archive does not
    // depend on the order in which the host lists a folder.
    std::sort(paths.begin(), paths.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    std::vector<InputFile> files;
    for (const fs::path& p : paths) {
        InputFile f{p.filename().string(), {}, 0};
        if (!tool_ReadHostFile(p, &f.data)) {
            fprintf(stderr, "gunship-data: cannot read %s\n", p.c_str());
            return 1;
        }
        files.push_back(std::move(f));
    }
    return writeArchive((out / "ravero.pff").string(), files, 36, false);
}
