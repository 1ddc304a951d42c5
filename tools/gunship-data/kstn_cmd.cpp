// `kxctrl` and `ldo`: the helicopter's flight constants file and its loadout files, read
// as the game reads them. `kxctrl dump` shows the constants after the file (or the
// built-in values without one) in the file's own form; `ldo make` stores a loadout
// text scrambled as the game ships it; `ldo check` applies a loadout to a craft and
// shows its stations.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/def.h"
#include "core/scramble.h"
#include "tools/gunship-data/tool.h"
#include "units/kstn.h"
#include "units/player.h"
#include "world/dcb.h"

namespace {

// The game's parser writes into kstn_Flight, and the same structure is then printed, so the output
// shows the values as they were understood, not the file's wording.
int kxctrlDump(int argc, char** argv) {
    // Loaded first, so a constant the file does not mention keeps its built-in value.
    kstn_Flight = kstn_FlightDefaults;
    if (argc >= 3) {
        std::string text;
        if (!tool_ReadHostFile(argv[2], &text)) {
            fprintf(stderr, "gunship-data: cannot read %s\n", argv[2]);
            return 1;
        }
        // The parser gets a writable buffer that ends in a zero, but the length passed to it
        // leaves that zero out.
        text.push_back('\0');
        util_ParseDefBuffer(text.data(), static_cast<u32>(text.size() - 1), kstn_ReadControlLine, 0);
    }
    static char out[8192];
    kstn_WriteControlText(&kstn_Flight, out, sizeof out);
    fputs(out, stdout);
    return 0;
}

// Writes a header of zero bytes followed by the scrambled text. Too few arguments give 2, which
// tool_Ldo turns into the usage line.
int ldoMake(int argc, char** argv) {
    if (argc < 4) return 2;
    std::string in;
    if (!tool_ReadHostFile(argv[2], &in) || in.size() > 0x100000) {
        fprintf(stderr, "gunship-data: cannot read %s\n", argv[2]);
        return 1;
    }
    std::string out(DEF_SCRAMBLE_HEADER, '\0');
    out += in;
    // Only the text behind the header is scrambled, in place, with the same seed ldoCheck uses to
    // read it.
    util_ScrambleDefData(out.data() + DEF_SCRAMBLE_HEADER, static_cast<u32>(in.size()), DEF_STARTUP_SEED);
    FILE* f = fopen(argv[3], "wb");
    if (!f || fwrite(out.data(), 1, out.size(), f) != out.size()) {
        if (f) fclose(f);
        fprintf(stderr, "gunship-data: cannot write %s\n", argv[3]);
        return 1;
    }
    return fclose(f) == 0 ? 0 : 1;
}

int ldoCheck(int argc, char** argv) {
    if (argc < 3) return 2;
    const bool plain = argc >= 4 && !strcmp(argv[3], "--plain");
    std::string text;
    if (!tool_ReadHostFile(argv[2], &text) || text.size() > 0x100000) {
        fprintf(stderr, "gunship-data: cannot read %s\n", argv[2]);
        return 1;
    }
    // The parse call below passes no craft, so a minimal one is set up in the first slot and made
    // the player's object beforehand.
    dcb* o = &dcb_Organics[0];
    *o = dcb{};
    o->typeIndex = 1;
    o->hp = 1;
    player_State.object = o;
    kstn_Init(o);
    KstnCraft* k = kstn_CraftOf(o);
    // Stations and wings are cleared after kstn_Init, so what is printed comes from the loadout
    // and not from the initial state.
    for (u8& s : k->stations) s = 0;
    k->flags &= ~(KSTN_LEFT_WING | KSTN_RIGHT_WING);
    text.push_back('\0');
    const i32 r = util_ParseDefBuffer(text.data(), static_cast<u32>(text.size() - 1), kstn_ReadLoadoutLine,
                                      plain ? 0 : DEF_STARTUP_SEED);
    printf("loadout: %s\n", r ? "stopped at an unknown name" : "read through");
    printf("gun rounds %u\nwings%s%s\n", k->gunRounds, (k->flags & KSTN_LEFT_WING) ? " left" : "",
           (k->flags & KSTN_RIGHT_WING) ? " right" : "");
    // A station byte holds the kind in its low four bits and the count in its high four: 0x45 is
    // kind 5, Hellfire, times 4.
    static const char* kinds[16] = {"", "Stinger", "", "Hydra 70", "", "Hellfire"};
    for (i32 s = 0; s < KSTN_STATIONS; ++s)
        if (k->stations[s])
            printf("%-8s %s x %d\n", kstn_StationTable[s].name, kinds[k->stations[s] & 15], k->stations[s] >> 4);
    return r ? 1 : 0;
}

}  // namespace

int tool_Kxctrl(int argc, char** argv) {
    if (argc >= 2 && !strcmp(argv[1], "dump")) return kxctrlDump(argc, argv);
    fprintf(stderr, "usage: gunship-data kxctrl dump [kxctrl.cfg]\n");
    return 2;
}

int tool_Ldo(int argc, char** argv) {
    // Stays 2 for a missing or unknown action, so the usage line covers that and missing arguments
    // alike.
    int r = 2;
    if (argc >= 2 && !strcmp(argv[1], "make")) r = ldoMake(argc, argv);
    if (argc >= 2 && !strcmp(argv[1], "check")) r = ldoCheck(argc, argv);
    if (r == 2) fprintf(stderr, "usage: gunship-data ldo make SOURCE OUT.ldo | ldo check FILE.ldo [--plain]\n");
    return r;
}
