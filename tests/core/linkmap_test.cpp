// The build's link-map script (scripts/linkmap.py): given a program and the linker's own
// map, the map it writes names each symbol's object file as the crash report reads it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>
#include <vector>

#include "core/map.h"
#include "tests/support/testutil.h"

namespace {

// Writes the low byte first whatever the host's byte order. It overwrites bytes that are already
// there, so the string must reach at least to at + 2. For example put16(elf, 18, 62) sets byte 18
// to 0x3E and byte 19 to 0.
void put16(std::string& s, size_t at, u16 v) {
    for (int i = 0; i < 2; i++) s[at + i] = static_cast<char>(v >> (8 * i));
}
void put32(std::string& s, size_t at, u32 v) {
    for (int i = 0; i < 4; i++) s[at + i] = static_cast<char>(v >> (8 * i));
}
void put64(std::string& s, size_t at, u64 v) {
    for (int i = 0; i < 8; i++) s[at + i] = static_cast<char>(v >> (8 * i));
}

// A small x86-64 ELF program as the linker leaves it: loaded sections, a thread-local
// one, debug and comment sections at address 0, and a symbol table.
struct ElfSection {
    const char* name;
    u32 type;
    u64 flags;
    u64 address;
    // For SHT_NOBITS_ this is size in memory only; elfProgram stores no bytes for such a section.
    u64 size;
};

struct ElfSymbol {
    const char* name;
    u8 info;  // binding << 4 | type
    // Index into the section headers, counted from 1 in the order of the section list, because
    // header 0 is the empty one.
    u16 section;
    u64 value;
    u64 size;
};

constexpr u32 SHT_PROGBITS_ = 1, SHT_SYMTAB_ = 2, SHT_STRTAB_ = 3, SHT_NOBITS_ = 8;
constexpr u64 ALLOC = 2, WRITE = 1, EXEC = 4, TLS = 0x400;
// High four bits binding, low four bits type: 0x02 is a local function, 0x12 a global one.
constexpr u8 LOCAL_FUNC = 0x02, GLOBAL_FUNC = 0x12, GLOBAL_OBJECT = 0x11, GLOBAL_NOTYPE = 0x10;

// Lays the file out as the 64-byte file header, one 56-byte program header, the contents of the
// sections, the three tables, and last the section headers. Offsets come from the growing body, so
// a header's offset is taken before its contents are appended. The caller must list local symbols
// before global ones.
std::string elfProgram(const std::vector<ElfSection>& sections, const std::vector<ElfSymbol>& symbols) {
    // Sections 1..n as given, then .symtab, .strtab, .shstrtab.
    std::string shstr(1, '\0'), str(1, '\0');
    // Returns the offset at which the name starts. Both tables begin with a zero byte, so offset 0
    // stays the empty name and the first added name gets offset 1.
    auto addName = [](std::string& table, const char* name) {
        u32 at = static_cast<u32>(table.size());
        table += name;
        table += '\0';
        return at;
    };
    // Entry 0 of the symbol table is all zeros. Each entry takes 24 bytes: name offset at 0, info
    // at 4, section at 6, value at 8, size at 16.
    std::string syms(24, '\0');
    // The symbol table's header must give the index of its first non-local symbol. Counting starts
    // at 1 for the empty entry, so the single local symbol of the test below makes it 2.
    u32 firstGlobal = 1;
    for (const ElfSymbol& s : symbols) {
        std::string e(24, '\0');
        put32(e, 0, addName(str, s.name));
        e[4] = static_cast<char>(s.info);
        put16(e, 6, s.section);
        put64(e, 8, s.value);
        put64(e, 16, s.size);
        syms += e;
        if (s.info >> 4 == 0) firstGlobal++;  // the locals come first
    }
    struct Header {
        u32 name, type;
        u64 flags, address, offset, size;
        u32 link, info;
        u64 align, entsize;
    };
    std::vector<Header> headers(1, Header{});
    std::string body;
    // File header plus program header, 120 bytes: the first section's contents start there.
    const size_t bodyAt = 64 + 56;
    for (const ElfSection& s : sections) {
        u64 offset = bodyAt + body.size();
        // The contents are filler, as only addresses and sizes count here. A section without file
        // bytes leaves the body as it is, so the next section gets the same offset.
        if (s.type != SHT_NOBITS_) body += std::string(s.size, '\xCC');
        headers.push_back({addName(shstr, s.name), s.type, s.flags, s.address, offset, s.size, 0, 0, 16, 0});
    }
    const u32 symtab = static_cast<u32>(headers.size());
    // The link field, symtab + 1, names the string table of the symbols. It is right only as long
    // as .strtab is pushed directly after this header.
    headers.push_back({addName(shstr, ".symtab"), SHT_SYMTAB_, 0, 0, bodyAt + body.size(), syms.size(), symtab + 1,
                       firstGlobal, 8, 24});
    body += syms;
    headers.push_back({addName(shstr, ".strtab"), SHT_STRTAB_, 0, 0, bodyAt + body.size(), str.size(), 0, 0, 1, 0});
    body += str;
    u32 shstrIndex = static_cast<u32>(headers.size());
    // This table contains its own name too, so the name goes in before the size is taken and the
    // bytes are copied.
    u32 shstrName = addName(shstr, ".shstrtab");
    headers.push_back({shstrName, SHT_STRTAB_, 0, 0, bodyAt + body.size(), shstr.size(), 0, 0, 1, 0});
    body += shstr;
    while (body.size() % 8) body += '\0';
    // The body was padded to a multiple of 8 and starts at 120, itself a multiple of 8, so the
    // section headers lie aligned in the file.
    const u64 shoff = bodyAt + body.size();

    std::string elf(bodyAt, '\0');
    // The literal is split because E is a hexadecimal digit: in one piece, the escape would
    // swallow it. The three bytes after the magic say 64-bit, little-endian, format version 1.
    elf.replace(0, 7, "\x7f" "ELF\x02\x01\x01");
    put16(elf, 16, 3);   // a position-independent program
    put16(elf, 18, 62);  // x86-64
    put32(elf, 20, 1);
    // The entry point is the start of .text, where the test puts world_Start. The program header
    // follows at 64 and the section headers at shoff.
    put64(elf, 24, 0x1000);
    put64(elf, 32, 64);
    put64(elf, 40, shoff);
    // Sizes and counts of the headers: file header 64, one program header of 56, section headers
    // of 64. With the eight sections of the test there are 12 headers, and the name table is
    // number 11.
    put16(elf, 52, 64);
    put16(elf, 54, 56);
    put16(elf, 56, 1);
    put16(elf, 58, 64);
    put16(elf, 60, static_cast<u16>(headers.size()));
    put16(elf, 62, static_cast<u16>(shstrIndex));
    // One loaded segment from address 0 over the whole image.
    put32(elf, 64, 1);
    // Readable and executable. The segment's file offset and addresses keep their zeros, and its
    // sizes of 0x3000 reach beyond the last symbol at 0x2060.
    put32(elf, 68, 5);
    put64(elf, 64 + 32, 0x3000);
    put64(elf, 64 + 40, 0x3000);
    put64(elf, 64 + 48, 0x1000);
    elf += body;
    // Written in the order they were pushed, since the section numbers in the symbols and the link
    // fields are positions in this list.
    for (const Header& h : headers) {
        std::string e(64, '\0');
        put32(e, 0, h.name);
        put32(e, 4, h.type);
        put64(e, 8, h.flags);
        put64(e, 16, h.address);
        put64(e, 24, h.offset);
        put64(e, 32, h.size);
        put32(e, 40, h.link);
        put32(e, 44, h.info);
        put64(e, 48, h.align);
        put64(e, 56, h.entsize);
        elf += e;
    }
    return elf;
}

// Runs the script on the program and the linker's map in the folder; its exit status.
int runLinkMapScript(const TempDir& dir, const std::string& program, const std::string& ldMap) {
    // Gives -1 when the script could not be started or waited for, or was ended by a signal, so 0
    // means that it ran to its end and reported success. Its error output is kept in linkmap.err
    // for the failure message.
    pid_t pid = -1;
    std::vector<std::string> args = {std::string(GUNSHIP_SOURCE_DIR) + "/scripts/linkmap.py", dir.file(program),
                                     "--ld-map", dir.file(ldMap), "--nm", GUNSHIP_NM};
    if (test_Spawn(&pid, GUNSHIP_PYTHON, args, test_EnvironmentWithout({}), dir.path, "/dev/null",
                   dir.file("linkmap.err").c_str()) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The code lies at 0x1000-0x1100, the data at 0x2000-0x2060; the debug and comment
// sections count from 0 and their input sections start inside the functions, at a
// function's own address, and under the data. Each symbol still names its own object;
// so does an address inside a function; an address no input section holds names the
// program.
TEST(LinkMapScript, NamesTheObjectOfEachSymbolWhereDebugRangesOverlapTheCode) {
    // The order fixes the numbers used by the symbols: .text 1, .data 2, .tbss 3, .bss 4. The
    // thread-local .tbss shares addresses with .bss: 0x2048 lies in both, and mem_Counter at that
    // address has to be credited to the .bss input, mem.cpp.o.
    const std::vector<ElfSection> sections = {
        {".text", SHT_PROGBITS_, ALLOC | EXEC, 0x1000, 0x100},
        {".data", SHT_PROGBITS_, ALLOC | WRITE, 0x2000, 0x40},
        {".tbss", SHT_NOBITS_, ALLOC | WRITE | TLS, 0x2048, 0x8},
        {".bss", SHT_NOBITS_, ALLOC | WRITE, 0x2040, 0x20},
        {".comment", SHT_PROGBITS_, 0, 0, 0x2d},
        {".debug_info", SHT_PROGBITS_, 0, 0, 0x40},
        {".debug_line_str", SHT_PROGBITS_, 0, 0, 0x40},
        {".debug_str", SHT_PROGBITS_, 0, 0, 0x40},
    };
    // The only local symbol stands first, as elfProgram needs. The linker's map below does not
    // mention sys_Helper; its object follows from the address, 0x10e0 lying within the
    // 0x10c0-0x1100 input of sys.cpp.o. prog_End sits at 0x2060, the first address after .bss,
    // which belongs to no loaded input section.
    const std::vector<ElfSymbol> symbols = {
        {"sys_Helper", LOCAL_FUNC, 1, 0x10e0, 0x20},
        {"world_Start", GLOBAL_FUNC, 1, 0x1000, 0x30},
        {"_Z13crash_Recursei", GLOBAL_FUNC, 1, 0x1040, 0x40},
        {"_Z11crash_Abortv", GLOBAL_FUNC, 1, 0x1080, 0x20},
        {"_Z9draw_LinePKci", GLOBAL_FUNC, 1, 0x10a0, 0x20},
        {"sys_Init", GLOBAL_FUNC, 1, 0x10c0, 0x20},
        {"map_Table", GLOBAL_OBJECT, 2, 0x2000, 0x40},
        {"mem_Counter", GLOBAL_OBJECT, 4, 0x2048, 0x8},
        {"prog_End", GLOBAL_NOTYPE, 4, 0x2060, 0},
    };
    // Several ranges here invite a wrong answer. The second .debug_info input starts at 0x1040,
    // exactly at crash_Recurse; the second .debug_line_str input starts at 0x1090, inside
    // crash_Abort; the second .debug_str input covers 0x2044-0x2100 and so both mem_Counter and
    // prog_End. Long section names push address, size and file to the next line, and the discarded
    // inputs name objects at address 0. A lookup by address alone, without regard to the output
    // section, would pick the debug inputs.
    const char* ldMap =
        "Archive member included to satisfy reference by file (symbol)\n"
        "\n"
        "../code/core/libcore.a(sys.cpp.o)\n"
        "                              CMakeFiles/crash_child.dir/support/crash_child/crash_child.cpp.o (sys_Init)\n"
        "\n"
        "Discarded input sections\n"
        "\n"
        " .text          0x0000000000000000        0x0 ../code/core/libcore.a(sys.cpp.o)\n"
        " .debug_info    0x0000000000000000      0x900 ../code/core/libcore.a(pff.cpp.o)\n"
        "\n"
        "Memory Configuration\n"
        "\n"
        "Name             Origin             Length             Attributes\n"
        "*default*        0x0000000000000000 0xffffffffffffffff\n"
        "\n"
        "Linker script and memory map\n"
        "\n"
        "LOAD CMakeFiles/crash_child.dir/support/crash_child/crash_child.cpp.o\n"
        "LOAD ../code/core/libcore.a\n"
        "                [!provide]                        PROVIDE (__executable_start = SEGMENT_START (\"text-segment\", 0x0))\n"
        "\n"
        ".text           0x0000000000001000      0x100\n"
        " *(.text.unlikely .text.*_unlikely .text.unlikely.*)\n"
        " .text          0x0000000000001000       0x30 ../code/world/libworld.a(world.cpp.o)\n"
        "                0x0000000000001000                world_Start\n"
        " *fill*         0x0000000000001030       0x10 \n"
        " .text._Z13crash_Recursei\n"
        "                0x0000000000001040       0x40 CMakeFiles/crash_child.dir/support/crash_child/crash_child.cpp.o\n"
        "                0x0000000000001040                crash_Recurse(int)\n"
        " .text          0x0000000000001080       0x40 CMakeFiles/crash_child.dir/support/crash_child/crash_child.cpp.o\n"
        "                0x0000000000001080                crash_Abort()\n"
        "                0x00000000000010a0                draw_Line(char const*, int)\n"
        " .text          0x00000000000010c0       0x40 ../code/core/libcore.a(sys.cpp.o)\n"
        "                0x00000000000010c0                sys_Init\n"
        "\n"
        ".data           0x0000000000002000       0x40\n"
        " .data          0x0000000000002000       0x40 ../code/core/libcore.a(map.cpp.o)\n"
        "                0x0000000000002000                map_Table\n"
        "\n"
        ".tbss           0x0000000000002048        0x8\n"
        " .tbss          0x0000000000002048        0x8 ../code/world/libworld.a(world_hooks.cpp.o)\n"
        "\n"
        ".bss            0x0000000000002040       0x20\n"
        " .bss           0x0000000000002040       0x20 ../code/core/libcore.a(mem.cpp.o)\n"
        "                0x0000000000002048                mem_Counter\n"
        "\n"
        ".comment        0x0000000000000000       0x2d\n"
        " .comment       0x0000000000000000       0x2d ../code/world/libworld.a(world_hooks.cpp.o)\n"
        "                                         0x2e (size before relaxing)\n"
        "\n"
        ".debug_info     0x0000000000000000     0x1100\n"
        " *(.debug_info .gnu.linkonce.wi.*)\n"
        " .debug_info    0x0000000000000000     0x1040 ../code/world/libworld.a(world_hooks.cpp.o)\n"
        " .debug_info    0x0000000000001040       0xc0 ../code/world/libworld.a(world_hooks.cpp.o)\n"
        "\n"
        ".debug_line_str\n"
        "                0x0000000000000000     0x10a0\n"
        " .debug_line_str\n"
        "                0x0000000000000000     0x1090 ../code/core/libcore.a(def.cpp.o)\n"
        " .debug_line_str\n"
        "                0x0000000000001090       0x10 ../code/core/libcore.a(def.cpp.o)\n"
        "\n"
        ".debug_str      0x0000000000000000     0x2100\n"
        " .debug_str     0x0000000000000000     0x2044 ../code/world/libworld.a(world.cpp.o)\n"
        " .debug_str     0x0000000000002044       0xbc ../code/world/libworld.a(world_hooks.cpp.o)\n"
        "\n"
        "/DISCARD/\n"
        " *(.note.GNU-stack)\n"
        "OUTPUT(Prog.elf elf64-x86-64)\n";

    TempDir dir;
    ASSERT_TRUE(test_WriteFile(dir.file("Prog.elf"), elfProgram(sections, symbols)));
    ASSERT_TRUE(test_WriteFile(dir.file("prog.ldmap"), ldMap));
    ASSERT_EQ(runLinkMapScript(dir, "Prog.elf", "prog.ldmap"), 0) << test_ReadFile(dir.file("linkmap.err"));

    // Named as the program looks for it.
    std::string text = test_ReadFile(dir.file("prog.map"));
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("\n Preferred load address is 0000000000000000\n"), std::string::npos) << text;
    // Section 1 with the offset inside it, 0x1040 - 0x1000 = 0x40, then the full address. An
    // object linked directly appears by its file name alone, while one from an archive gets the
    // library in front, as in libworld:world.cpp.o.
    EXPECT_NE(text.find(" 0001:00000040       crash_Recurse(int)         0000000000001040 f   crash_child.cpp.o\n"),
              std::string::npos)
        << text;

    // From here the result is read back by the program's own parser, so the test covers the
    // agreement between the script's format and what map_Parse accepts.
    LinkMap* map = map_Parse("prog.map", text.c_str());
    ASSERT_NE(map, nullptr);
    EXPECT_STREQ(map->module, "Prog.elf");
    struct Case {
        u64 address;
        const char* name;
        const char* object;
    };
    // Besides the start of the symbols, three addresses lie inside functions: 0x1052 is 0x12 into
    // crash_Recurse, 0x10b7 is 0x17 into draw_Line and 0x10e4 is 4 into sys_Helper. prog_End falls
    // back to the program's name.
    const Case cases[] = {
        {0x1000, "world_Start", "libworld:world.cpp.o"},
        {0x1040, "crash_Recurse(int)", "crash_child.cpp.o"},
        {0x1052, "crash_Recurse(int)", "crash_child.cpp.o"},
        {0x1080, "crash_Abort()", "crash_child.cpp.o"},
        {0x10a0, "draw_Line(char const*, int)", "crash_child.cpp.o"},
        {0x10b7, "draw_Line(char const*, int)", "crash_child.cpp.o"},
        {0x10c0, "sys_Init", "libcore:sys.cpp.o"},
        {0x10e4, "sys_Helper", "libcore:sys.cpp.o"},
        {0x2000, "map_Table", "libcore:map.cpp.o"},
        {0x2048, "mem_Counter", "libcore:mem.cpp.o"},
        {0x2060, "prog_End", "Prog.elf"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MapSymbol* s = map_FindNearestSymbol(map, k.address);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->name, k.name);
        EXPECT_STREQ(s->object, k.object);
    }
    // Eleven cases cover nine symbols, because crash_Recurse and draw_Line are looked up twice. A
    // larger count would mean that the script wrote entries beyond the program's symbols.
    EXPECT_EQ(map->count, std::size(cases) - 2);
    map_Free(map);
}

}  // namespace
