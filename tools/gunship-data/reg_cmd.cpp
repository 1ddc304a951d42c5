// `reg`: the registry store's text file ("registry.txt"), through the game's own reader
// and writer: values set into a store, and a store shown as the game reads it.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/util.h"
#include "platform/sys/registry.h"
#include "tools/gunship-data/tool.h"

namespace {

// Edits or shows a registry store by parsing its text into a PlRegStore and formatting that again,
// so what the parser skips is missing from the result. `set` changes or adds one value in memory
// and then rewrites the whole file; `dump` prints the formatted store and writes nothing back.
// Status 2 means a bad call, status 1 a file or key path that failed.
int usage() {
    fprintf(stderr,
            "usage: gunship-data reg set STORE KEY_PATH NAME TEXT   (NAME @: the key's default value)\n"
            "       gunship-data reg dump STORE\n"
            "A store is $XDG_CONFIG_HOME/gunship/registry.txt; KEY_PATH starts with its root,\n"
            "e.g. HKEY_CURRENT_USER\\Software\\Gunship. A missing STORE starts empty.\n");
    return 2;
}

}  // namespace

int tool_Reg(int argc, char** argv) {
    if (argc == 6 && !strcmp(argv[1], "set")) {
        std::string text;
        PlRegStore store;
        // An unreadable file is no error here: the store stays empty and the new value becomes its
        // first.
        if (tool_ReadHostFile(argv[2], &text) && pl_RegParse(text.data(), text.size(), &store) != 0)
            fprintf(stderr, "gunship-data: %s: lines the game skips are dropped\n", argv[2]);
        const std::string path = argv[3], name = strcmp(argv[4], "@") ? argv[4] : "";
        // The parser itself judges the path: it is wrapped as a section line, "[path]", and must
        // give a section with nothing skipped. This happens before the store file is opened for
        // writing.
        PlRegStore probe;
        const std::string head = "[" + path + "]\n";
        if (pl_RegParse(head.data(), head.size(), &probe) != 0 || probe.sections.empty()) {
            fprintf(stderr, "gunship-data: %s is no key path\n", argv[3]);
            return 1;
        }
        PlRegSection* section = nullptr;
        for (PlRegSection& s : store.sections)
            if (util_EqualNoCase(s.path.c_str(), path.c_str())) section = &s;
        if (!section) {
            store.sections.push_back(PlRegSection{path, {}});
            // Taken after push_back, which may move the sections and leave older pointers
            // dangling.
            section = &store.sections.back();
        }
        bool done = false;
        // A match without regard to case keeps the stored spelling of the name, but its type
        // becomes REG_SZ whatever it was before.
        for (PlRegValue& v : section->values)
            if (util_EqualNoCase(v.name.c_str(), name.c_str())) v = PlRegValue{v.name, REG_SZ, argv[5]}, done = true;
        if (!done) section->values.push_back(PlRegValue{name, REG_SZ, argv[5]});
        const std::string out = pl_RegFormat(store);
        FILE* f = fopen(argv[2], "wb");
        // fclose is part of the test because a failed flush shows up there.
        if (!f || fwrite(out.data(), 1, out.size(), f) != out.size() || fclose(f) != 0) {
            fprintf(stderr, "gunship-data: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc == 3 && !strcmp(argv[1], "dump")) {
        std::string text;
        if (!tool_ReadHostFile(argv[2], &text)) {
            fprintf(stderr, "gunship-data: cannot read %s\n", argv[2]);
            return 1;
        }
        PlRegStore store;
        const size_t skipped = pl_RegParse(text.data(), text.size(), &store);
        fputs(pl_RegFormat(store).c_str(), stdout);
        if (skipped) printf("; %zu lines skipped\n", skipped);
        return 0;
    }
    return usage();
}
