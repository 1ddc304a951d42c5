// gunship-data: builds and inspects the game's files with the game's own code.
#include <cstdio>
#include <cstring>

#include "tools/gunship-data/tool.h"

namespace {

// One row of the command table. main picks the row by its name and returns what run returns, so a
// command's result becomes the exit status of the process. The usage text is read by the help
// listing alone.
struct Command {
    const char* name;
    // The count includes that name. For "gunship-data menu dump A.mnu" main holds four arguments
    // and run gets argc 3, with "dump" at argv[1] and the file at argv[2].
    int (*run)(int argc, char** argv);  // argv[0] is the command's own name
    const char* usage;
};

// Searched from the top, so names must differ: a second row with the same name could not be
// reached. The words help and --help are taken before the search and cannot serve as command
// names. The order of the rows is also the order of the listing. A new command needs a row here
// and a function declared through tool.h.
const Command g_commands[] = {
    {"build", tool_Build, "build CONTENT_DIR OUT_DIR      make the demo content from its sources"},
    {"pff", tool_Pff, "pff create|list|extract ...    make, list and unpack PFF archives"},
    {"strtab", tool_Strtab, "strtab compile|dump ...        compile and show string tables (strtab help)"},
    {"cfg", tool_Cfg, "cfg compile|dump ...           compile configuration files to CBIN and show them"},
    {"def", tool_Def, "def scramble|unscramble|tokens ...  scramble definition files, show their tokens"},
    {"img", tool_Img, "img info|topng|draw ...        describe image files, decode them to PNG, draw sources"},
    {"font", tool_Font, "font build|info ...            build FNT0 font caches from typefaces, describe them"},
    {"box", tool_Box, "box make SOURCE OUT.tga        draw a framed box's image from its source"},
    {"sound", tool_Sound, "sound info|ima|samp|mix|play|synth ...  convert, describe, mix, play and synthesize sounds"},
    {"lwf", tool_Lwf, "lwf pack|dump ...              sound trigger banks from their text, and back"},
    {"sbf", tool_Sbf, "sbf pack|dump ...              music stream files from their text, and back"},
    {"scr", tool_Scr, "scr pack|dump|run ...          music scripts: assemble, show, run (tracks, variables)"},
    {"dlg", tool_Dlg, "dlg pack|dump|run ...          mission dialogue files: pack, show, run tick by tick"},
    {"profile", tool_Profile, "profile build|dump|defaults ...  player profiles and the default key bindings"},
    {"bms", tool_Bms, "bms build|dump ...             make mission files from their source and show them (bms help)"},
    {"bmx", tool_Bmx, "bmx save|dump ...              save a mission as the game does, show a save as the game reads it"},
    {"wac", tool_Wac, "wac check FILE.wac ...         compile mission scripts with the game's compiler"},
    {"terrain", tool_Terrain, "terrain build|info|tile|query ...  make a terrain's files, read them back as the game does"},
    {"til", tool_Til, "til dump FILE.TIL              show a tile data file as the game reads it"},
    {"strip", tool_Strip, "strip make SOURCE OUT.png      draw a PNG strip of frames from its source"},
    {"szdd", tool_Szdd, "szdd compress|expand IN OUT    SZDD-compress a file, or expand one"},
    {"reg", tool_Reg, "reg set|dump ...               the registry store's text file, as the game reads and writes it"},
    {"menu", tool_Menu, "menu build|dump|check ...      make menu files from their source, show and check them"},
    {"wiz", tool_Wiz, "wiz keygen|pubkey|sign ...     sign an update server's command file and items"},
    {"bad", tool_Bad, "bad build|dump ...             bones files from sources, and shown as the game reads them"},
    {"weapon", tool_Weapon, "weapon dump ...                the weapon table as the game reads weapon.def"},
    {"charattr", tool_Charattr, "charattr dump ...              the character classes as the game reads charattr.def"},
    {"kxctrl", tool_Kxctrl, "kxctrl dump [FILE]             the helicopter's flight constants as the game reads kxctrl.cfg"},
    {"ldo", tool_Ldo, "ldo make|check ...             store a helicopter loadout scrambled, show one as the game applies it"},
    {"aip", tool_Aip, "aip dump FILE ...              an AI profile as the game reads it, every field converted"},
    {"adm", tool_Adm, "adm dump MODEL ...             a model's animation map as the game loads it"},
    {"crosshair", tool_Crosshair, "crosshair make SOURCE OUT      draw a crosshair image (.tga or .pcx) from its source"},
    {"smoke", tool_Smoke, "smoke make SOURCE OUTDIR        draw the smoke puffs fog1_NN.pcx from their source"},
    {"ammo", tool_Ammo, "ammo dump FILE                 the ammunition table as the game reads ammo.def"},
    {"model", tool_Model, "model compile|dump|check ...   make 3DI models from sources, show them as the game reads them"},
    {"view", tool_View, "view MODEL|MISSION.bms ... --out PNG  draw a model or a mission's objects headless"},
    {"ptl", tool_Ptl, "ptl check|cards|pack ...       particle definitions as the game loads them, their cards"},
    {"rec", tool_Rec, "rec build|dump ...              recordings from their text source, and shown as the game reads them"},
    {"texture", tool_Texture, "texture make SOURCE OUT       draw a model texture from its source"},
};

// The list goes to stderr both when help is asked for and after an error, so redirecting stdout
// does not catch it. The texts are passed as arguments, not as formats, so a percent sign in one
// would print as it stands.
void usage() {
    fprintf(stderr, "usage: gunship-data COMMAND ...\n");
    for (const Command& c : g_commands) fprintf(stderr, "  %s\n", c.usage);
}

}  // namespace

int main(int argc, char** argv) {
    // The count is tested first because argv[1] is a null pointer when no argument was given, and
    // strcmp must not get one.
    if (argc < 2 || !strcmp(argv[1], "help") || !strcmp(argv[1], "--help")) {
        usage();
        // Asking for help is a success; giving no command is a usage error and ends with 2, like
        // an unknown command below.
        return argc < 2 ? 2 : 0;
    }
    // The whole word must match, in the same case: "Menu" or "men" finds nothing. Moving argv on
    // by one and taking one from argc go together, so the list a command gets still ends with the
    // null pointer.
    for (const Command& c : g_commands)
        if (!strcmp(argv[1], c.name)) return c.run(argc - 1, argv + 1);
    // Reached just when no row matched, since a match returns out of the loop with the command's
    // own status.
    fprintf(stderr, "gunship-data: unknown command '%s'\n", argv[1]);
    usage();
    return 2;
}
