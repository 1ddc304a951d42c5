#!/usr/bin/env python3
"""Writes a linked program's link map beside it, for the crash report's stack trace.

Usage: linkmap.py PROGRAM [--ld-map FILE] [--nm NM]

The map is named as the program finds it: the program's path with the extension of its
file name (if any) replaced by ".map", the file name in lower case. Its layout:

     gunship

     Preferred load address is 0000000000000000

      Address         Publics by Value              Rva+Base               Lib:Object

     0010:00000130       main_GameMain              0000000000012340 f   libshell:main.cpp.o

Symbols come from the program's own symbol table (nm), sorted by address; section and
offset from its ELF section headers; the object file from the linker's map (GNU ld's
-Map output) when one is given, else the program's name. "f" marks code. Names that
hold blanks are quoted; very long names are cut so that every line stays short.
"""
import argparse
import bisect
import os
import re
import struct
import subprocess
import sys

MAX_NAME = 500
CODE_TYPES = set("TtWwi")
KEPT_TYPES = CODE_TYPES | set("DdBbRrVvGgSsu")


def ascii_lower(text):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in text)


def map_path(program):
    folder, name = os.path.split(program)
    dot = name.rfind(".")
    if dot > 0:
        name = name[:dot]
    return os.path.join(folder, ascii_lower(name) + ".map")


SHF_ALLOC = 0x2
SHF_TLS = 0x400


def elf_layout(program):
    """The program's address ranges: its allocated sections as (start, end, index), the
    allocated sections by name as (start, end), and the lowest load address.

    Thread-local sections are left out: their symbols' values are offsets into each
    thread's block, and an uninitialised one (.tbss) takes no addresses of its own, so
    its range would overlap the sections that follow it."""
    with open(program, "rb") as f:
        data = f.read()
    if len(data) < 0x40 or data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        raise SystemExit("linkmap: %s is not a 64-bit little-endian ELF file" % program)
    (phoff, shoff) = struct.unpack_from("<QQ", data, 0x20)
    (phentsize, phnum, shentsize, shnum, shstrndx) = struct.unpack_from("<HHHHH", data, 0x36)
    base = None
    for i in range(phnum):
        p_type, _, _, p_vaddr = struct.unpack_from("<IIQQ", data, phoff + i * phentsize)
        if p_type == 1 and (base is None or p_vaddr < base):  # PT_LOAD
            base = p_vaddr
    headers = [struct.unpack_from("<IIQQQQ", data, shoff + i * shentsize) for i in range(shnum)]
    names_at = headers[shstrndx][4] if shstrndx < shnum else None

    def name_of(offset):
        if names_at is None:
            return ""
        end = data.find(b"\0", names_at + offset)
        return data[names_at + offset:end].decode("ascii", "replace")

    sections = []
    loaded = {}
    for i, (name, _, flags, addr, _, size) in enumerate(headers):
        if flags & SHF_ALLOC and not flags & SHF_TLS and size:
            sections.append((addr, addr + size, i))
            loaded[name_of(name)] = (addr, addr + size)
    sections.sort()
    return sections, loaded, base or 0


def section_of(sections, starts, address):
    i = bisect.bisect_right(starts, address) - 1
    if i >= 0 and sections[i][0] <= address < sections[i][1]:
        return sections[i][2], address - sections[i][0]
    return 0, address


def object_name(path):
    """libcore.a(sys.cpp.o) -> libcore:sys.cpp.o; dir/entry.cpp.o -> entry.cpp.o."""
    m = re.match(r"^(.*)\(([^()]*)\)$", path)
    if m:
        lib = os.path.basename(m.group(1))
        if lib.endswith(".a"):
            lib = lib[:-2]
        return lib + ":" + m.group(2)
    return os.path.basename(path)


def ld_map_ranges(ld_map, loaded):
    """(start, end, object) of every input section in a GNU ld map that the program loads.

    Only input sections under an output section that the program's section headers list
    as allocated (`loaded`, by name) count, and only within that section's addresses:
    the debug and comment sections count their addresses from 0 and would overlap the
    code."""
    ranges = []
    output = re.compile(r"^(\S+)")  # an output section starts at the line's first column
    full = re.compile(r"^ (\.\S+|COMMON)\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+)\s+(\S.*)$")
    name_only = re.compile(r"^ (\.\S+|COMMON)\s*$")
    rest = re.compile(r"^\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+)\s+(\S.*)$")
    with open(ld_map, encoding="utf-8", errors="replace") as f:
        lines = f.read().splitlines()
    started = False
    pending = False
    within = None  # the addresses of the loaded output section the lines are under
    for line in lines:
        if not started:
            started = line.startswith("Linker script and memory map")
            continue
        m = output.match(line)
        if m:
            within = loaded.get(m.group(1))
            pending = False
            continue
        m = full.match(line)
        if m:
            start, size, obj = int(m.group(2), 16), int(m.group(3), 16), m.group(4)
        elif pending and rest.match(line):
            m = rest.match(line)
            start, size, obj = int(m.group(1), 16), int(m.group(2), 16), m.group(3)
        else:
            pending = bool(name_only.match(line))
            continue
        pending = False
        if size and within and within[0] <= start and start + size <= within[1]:
            ranges.append((start, start + size, object_name(obj.strip())))
    ranges.sort()
    return ranges


def quoted(text):
    text = text.replace('"', "'")
    if len(text) > MAX_NAME:
        text = text[: MAX_NAME - 3] + "..."
    if not text or re.search(r"\s", text):
        return '"' + text + '"'
    return text


def main():
    parser = argparse.ArgumentParser(description="Write the link map the crash report reads.")
    parser.add_argument("program")
    parser.add_argument("--ld-map", help="the linker's own map (GNU ld -Map), for the object files")
    parser.add_argument("--nm", default="nm")
    args = parser.parse_args()

    module = os.path.basename(args.program)
    sections, loaded, base = elf_layout(args.program)
    starts = [s[0] for s in sections]
    ranges = ld_map_ranges(args.ld_map, loaded) if args.ld_map and os.path.exists(args.ld_map) else []
    range_starts = [r[0] for r in ranges]

    out = subprocess.run([args.nm, "-C", "--defined-only", "-n", args.program],
                         check=True, capture_output=True, text=True, errors="replace").stdout
    lines = [
        " " + quoted(module),
        "",
        " Preferred load address is %016x" % base,
        "",
        "  Address         Publics by Value              Rva+Base               Lib:Object",
        "",
    ]
    for row in out.splitlines():
        parts = row.split(None, 2)
        if len(parts) != 3 or parts[1] not in KEPT_TYPES:
            continue
        try:
            address = int(parts[0], 16)
        except ValueError:
            continue
        index, offset = section_of(sections, starts, address)
        obj = module
        i = bisect.bisect_right(range_starts, address) - 1
        if i >= 0 and ranges[i][0] <= address < ranges[i][1]:
            obj = ranges[i][2]
        flag = " f  " if parts[1] in CODE_TYPES else "    "
        lines.append(" %04x:%08x       %-26s %016x%s %s" % (index, offset & 0xFFFFFFFF, quoted(parts[2]), address,
                                                           flag, quoted(obj)))

    target = map_path(args.program)
    temp = target + ".tmp"
    with open(temp, "w", encoding="utf-8", errors="replace", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(temp, target)


if __name__ == "__main__":
    sys.exit(main())
