// Stands for the outside programs the wizard starts (the resource packer and the
// replacement program) until they exist: it writes its name and arguments as one line to
// "stub.log" in the working folder and ends with 0.
//
// As the packer ("pack"): "/WORK" copies its work file (the argument before it) to
// "update.lst", the list of resources to pack. GUNSHIP_STUB_FAIL=TEXT makes a run whose
// arguments include TEXT end with 3, as a failing packer would.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    std::string name = argv[0];
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    std::string line = name;
    for (int i = 1; i < argc; i++) line += std::string(" ") + argv[i];
    if (FILE* log = fopen("stub.log", "a")) {
        fprintf(log, "%s\n", line.c_str());
        fclose(log);
    }
    const char* fail = getenv("GUNSHIP_STUB_FAIL");
    if (fail && *fail)
        for (int i = 1; i < argc; i++)
            if (strstr(argv[i], fail)) return 3;
    if (argc >= 3 && !strcmp(argv[argc - 1], "/WORK")) {
        FILE* in = fopen(argv[argc - 2], "rb");
        if (!in) return 0;
        FILE* out = fopen("update.lst", "wb");
        if (!out) {
            fclose(in);
            return 2;
        }
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, in)) > 0) fwrite(buf, 1, n, out);
        fclose(in);
        fclose(out);
    }
    return 0;
}
