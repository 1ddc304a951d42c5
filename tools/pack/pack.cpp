// pack: the update wizard's resource packer, over the game's own archive code.
//
//   pack ARCHIVE LIST /WORK     writes "update.lst": the [ADD] FILE items of LIST that the
//                               archive lacks, or holds with another time
//   pack ARCHIVE FILE /ENCODE   adds FILE to the archive (or replaces the entry of its
//                               name), keeping the file's modification time in its record
//   pack ARCHIVE /COMPACT       rewrites the archive without the data no entry names
//
// A list has the form of "update.lst": a line "[ADD]", then lines "FILE=name,time,size"
// (further fields are kept as they stand); lines end in CR LF or LF, ";" starts a
// comment. Switches are found without case. Exit code 0 done, 1 failed, 2 bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/pff.h"
#include "platform/files/files.h"
#include "platform/files/filesize.h"
#include "platform/files/pl_ascii.h"

namespace {

const char* kList = "update.lst";

bool readWhole(const char* path, std::string* out) {
    HFILE h = _lopen(path, OF_READ);
    if (h == HFILE_ERROR) return false;
    LONG size = _filelength(h);
    bool ok = size >= 0;
    if (ok) {
        out->resize(static_cast<size_t>(size));
        ok = _lread(h, out->data(), static_cast<UINT>(size)) == static_cast<UINT>(size);
    }
    _lclose(h);
    return ok;
}

// Written beside the target, then renamed over it.
bool writeWhole(const char* path, const std::string& text) {
    std::string temp = std::string(path) + ".$$$";
    HFILE h = _lcreat(temp.c_str(), 0);
    if (h == HFILE_ERROR) return false;
    bool ok = _lwrite(h, text.data(), static_cast<UINT>(text.size())) == text.size();
    ok = _commit(h) == 0 && ok;
    ok = _lclose(h) == 0 && ok;
    ok = ok && MoveFileEx(temp.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) DeleteFile(temp.c_str());
    return ok;
}

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

struct ListItem {
    std::string value;  // as written after "FILE="
    std::string name;
    u32 time;
};

// The [ADD] FILE items of a list.
std::vector<ListItem> readList(const std::string& text) {
    std::vector<ListItem> items;
    bool inAdd = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t semi = line.find(';');
        if (semi != std::string::npos) line.resize(semi);
        if (!line.empty() && line[0] == '[') {
            size_t close = line.find(']');
            inAdd = close != std::string::npos && line.substr(1, close - 1) == "ADD";
            continue;
        }
        size_t eq = line.find('=');
        if (!inAdd || eq == std::string::npos || trim(line.substr(0, eq)) != "FILE") continue;
        ListItem it;
        it.value = trim(line.substr(eq + 1));
        size_t c1 = it.value.find(',');
        it.name = trim(it.value.substr(0, c1));
        it.time = c1 == std::string::npos ? 0 : static_cast<u32>(strtoul(it.value.c_str() + c1 + 1, nullptr, 10));
        if (!it.name.empty()) items.push_back(it);
    }
    return items;
}

const char* entryName(const std::string& name) {
    const char* e = name.c_str();
    for (const char* p = e; *p; ++p)
        if (*p == '\\' || *p == '/') e = p + 1;
    return e;
}

int work(const char* archive, const char* listPath) {
    std::string text;
    if (!readWhole(listPath, &text)) {
        fprintf(stderr, "pack: cannot read the list %s\n", listPath);
        return 1;
    }
    PffTableEntry* table = nullptr;
    u32 count = 0;
    const char* why = "";
    if (file_Exists(archive) && pff_ReadTable(archive, &table, &count, nullptr, &why) != 0) {
        fprintf(stderr, "pack: %s: %s\n", archive, why);
        return 1;
    }
    std::string out = "[ADD]\r\n";
    int listed = 0;
    for (const ListItem& it : readList(text)) {
        bool current = false;
        for (u32 i = 0; i < count && !current; ++i)
            current = it.time != 0 && table[i].time == it.time && pl_EqualNoCase(table[i].name, entryName(it.name));
        if (current) continue;
        out += "FILE=" + it.value + "\r\n";
        ++listed;
    }
    free(table);
    if (!writeWhole(kList, out)) {
        fprintf(stderr, "pack: cannot write %s\n", kList);
        return 1;
    }
    printf("pack: %d file(s) to fetch for %s\n", listed, archive);
    return 0;
}

// The file's modification time in Unix seconds.
bool fileTime(const char* path, u32* time) {
    WIN32_FIND_DATA fd;
    HANDLE f = FindFirstFile(path, &fd);
    if (f == INVALID_HANDLE_VALUE) return false;
    FindClose(f);
    u64 t = static_cast<u64>(fd.ftLastWriteTime.dwHighDateTime) << 32 | fd.ftLastWriteTime.dwLowDateTime;
    u64 secs = t / 10000000ull;
    if (secs < 11644473600ull) return false;
    *time = static_cast<u32>(secs - 11644473600ull);
    return true;
}

int encode(const char* archive, const char* file) {
    u32 time = 0;
    if (!fileTime(file, &time)) {
        fprintf(stderr, "pack: cannot find %s\n", file);
        return 1;
    }
    const char* why = "";
    if (pff_AddFile(archive, file, file, time, &why) != 0) {
        fprintf(stderr, "pack: %s: cannot add %s: %s\n", archive, file, why);
        return 1;
    }
    printf("pack: %s added to %s\n", entryName(file), archive);
    return 0;
}

int compact(const char* archive) {
    const char* why = "";
    if (pff_Compact(archive, &why) != 0) {
        fprintf(stderr, "pack: %s: %s\n", archive, why);
        return 1;
    }
    printf("pack: %s compacted\n", archive);
    return 0;
}

int usage() {
    fprintf(stderr,
            "usage: pack ARCHIVE LIST /WORK\n"
            "       pack ARCHIVE FILE /ENCODE\n"
            "       pack ARCHIVE /COMPACT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* sw = nullptr;
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '/' && (pl_EqualNoCase(argv[i], "/WORK") || pl_EqualNoCase(argv[i], "/ENCODE") ||
                                  pl_EqualNoCase(argv[i], "/COMPACT"))) {
            if (sw) return usage();
            sw = argv[i];
        } else {
            args.push_back(argv[i]);
        }
    }
    if (!sw) return usage();
    if (pl_EqualNoCase(sw, "/COMPACT")) return args.size() == 1 ? compact(args[0]) : usage();
    if (args.size() != 2) return usage();
    return pl_EqualNoCase(sw, "/WORK") ? work(args[0], args[1]) : encode(args[0], args[1]);
}
