// Sub-commands of the content tool. Each returns the process exit code: 0 done,
// 1 failed (the reason is printed), 2 bad usage.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/types.h"

int tool_Build(int argc, char** argv);

// `pff create|list|extract`: PFF archives.
int tool_Pff(int argc, char** argv);
// Content build step: content/ravero/ and the files earlier steps made for the archive
// (in tool_ArchiveStage) packed into ravero.pff.
int tool_BuildGameArchive(const std::filesystem::path& src, const std::filesystem::path& out);
// Where build steps put the files they make for the game archive.
std::filesystem::path tool_ArchiveStage(const std::filesystem::path& out);
// That folder, created; false after a message.
bool tool_MakeArchiveStage(const std::filesystem::path& out, std::filesystem::path* stage);

// A file of the host, whole; false when it cannot be read.
bool tool_ReadHostFile(const std::filesystem::path& path, std::string* out);
// The game's arenas of those sizes and a fresh file manager, for one run; false when the
// arenas cannot be had.
bool tool_StartArenas(u32 mainSize, u32 tempSize, u32 sysSize);

// Content build steps: content/text/*.txt compiled into string tables for the archive
// (content/text/loose/*.txt beside it); the files of content/loose/ copied beside it.
int tool_BuildStringTables(const std::filesystem::path& src, const std::filesystem::path& out);
int tool_CopyLooseFiles(const std::filesystem::path& src, const std::filesystem::path& out);

// `strtab compile|dump`: string tables.
int tool_Strtab(int argc, char** argv);
// `cfg compile|dump`: configuration files and their compiled CBIN form.
int tool_Cfg(int argc, char** argv);
// Content build step: content/world/*.def stored scrambled with the start-up seed for
// the game archive.
int tool_BuildWorldDefinitions(const std::filesystem::path& src, const std::filesystem::path& out);
// `smoke make SOURCE OUTDIR`: the smoke-puff pictures "fog1_NN.pcx" drawn from their
// source; the content build step makes content/world/smoke.txt's for the game archive.
int tool_Smoke(int argc, char** argv);
int tool_BuildSmokePuffs(const std::filesystem::path& src, const std::filesystem::path& out);
// `ammo dump FILE`: the ammunition table as the game reads an ammo.def (plain or stored
// scrambled), with its log lines.
int tool_Ammo(int argc, char** argv);
// `def scramble|unscramble|tokens`: definition files.
int tool_Def(int argc, char** argv);
// `img info|topng|draw`: image files through the game's readers; draw makes a Targa
// file from an image source (the commands of `box make`).
int tool_Img(int argc, char** argv);

// `font build|info`: FNT0 font caches built from typefaces.
int tool_Font(int argc, char** argv);
// Content build step: the fonts listed in content/fonts.txt, made for the game archive.
int tool_BuildFonts(const std::filesystem::path& src, const std::filesystem::path& out);

// `box make`: the images of the framed boxes drawn from readable image sources.
int tool_Box(int argc, char** argv);
// Content build step: content/box/border.txt, boxtile.txt and monogram.txt made into
// "border.tga", "boxtile.tga" and "monogram.tga" for the game archive.
int tool_BuildBoxImages(const std::filesystem::path& src, const std::filesystem::path& out);

// `sound info|ima|samp|mix|play`: sound files through the game's converter, mixer and
// sound output.
int tool_Sound(int argc, char** argv);
// Content build step: content/audio/reverb.def, checked by the game's reader, into the
// game archive with CR LF line ends.
int tool_BuildAudio(const std::filesystem::path& src, const std::filesystem::path& out);
// One nibble of the IMA ADPCM encoder, the decoder's reconstruction kept in step.
u32 tool_ImaEncodeNibble(i32 sample, i32* predictor, i32* index);
// `sound synth`: a recipe rendered into a 16-bit WAVE; false after a message.
bool tool_SynthRender(const std::string& recipe, const char* file, std::string* wav);
int tool_SoundSynth(int argc, char** argv);
// `lwf pack|dump`: sound trigger banks; tool_LwfBuild packs a source text.
int tool_Lwf(int argc, char** argv);
bool tool_LwfBuild(const std::filesystem::path& source, std::string* bytes);
// `sbf pack|dump`: music stream files; tool_SbfBuild packs a source text.
int tool_Sbf(int argc, char** argv);
bool tool_SbfBuild(const std::filesystem::path& source, std::string* bytes);
// `scr pack|dump|run`: music script files; tool_ScrBuild assembles a source text.
int tool_Scr(int argc, char** argv);
bool tool_ScrBuild(const std::filesystem::path& source, std::string* bytes);
// `dlg pack|dump|run`: mission dialogue files; tool_DlgBuild packs a source text.
int tool_Dlg(int argc, char** argv);
bool tool_DlgBuild(const std::filesystem::path& source, std::string* bytes);
// Content build step: the game's sounds, banks, loops, music and dialogue of content/audio/.
int tool_BuildGameSound(const std::filesystem::path& src, const std::filesystem::path& out);
// `profile build|dump|defaults`: player profiles and the default bindings file.
int tool_Profile(int argc, char** argv);
// Content build step: content/keys/def_keys.txt made into the loose "def_keys.bin".
int tool_BuildDefaultKeys(const std::filesystem::path& src, const std::filesystem::path& out);
// An image source (the commands of `box make`) drawn: ARGB pixels, rows top first; false
// after a message naming `name`.
bool tool_DrawImageSource(const std::string& text, const std::string& name, u32* width, u32* height,
                          std::vector<u32>* pixels);

// An image source file drawn into a Targa file; false after a message.
bool tool_DrawImageFile(const std::filesystem::path& source, const std::filesystem::path& out);

// A run-length true-colour Targa file with alpha of ARGB pixels, top row first.
std::string tool_EncodeTga(u32 width, u32 height, const std::vector<u32>& pixels);

// `bad build|dump`: bones files from readable sources, shown through the game's reader.
int tool_Bad(int argc, char** argv);
// A bones file's bytes from its source; false after a message naming `name`.
bool tool_BuildBones(const std::string& text, const std::string& name, std::string* bytes);
// `weapon dump`, `charattr dump`, `adm dump`: the weapon table, the character classes
// and an animation map as the game reads them (fields, CRCs, log lines); `crosshair
// make SOURCE OUT.tga|OUT.pcx`: a crosshair image drawn from an image source.
int tool_Weapon(int argc, char** argv);
int tool_Charattr(int argc, char** argv);
int tool_Kxctrl(int argc, char** argv);
int tool_Ldo(int argc, char** argv);
int tool_Aip(int argc, char** argv);
int tool_Adm(int argc, char** argv);
int tool_Crosshair(int argc, char** argv);
// Content build step: content/units/ (weapon.def and the .adm maps stored scrambled,
// charattr.def, the bones sources and crosshair sources made into their files) for the
// game archive.
int tool_BuildUnitsContent(const std::filesystem::path& src, const std::filesystem::path& out);

// `strip make SOURCE OUT.png`: a PNG strip of frames drawn from a source (the update
// wizard's pictures and animations).
int tool_Strip(int argc, char** argv);
// `reg set STORE KEY_PATH NAME TEXT` and `reg dump STORE`: the registry store's file.
int tool_Reg(int argc, char** argv);
// `szdd compress|expand IN OUT`: files in the SZDD format the wizard expands.
int tool_Szdd(int argc, char** argv);
// SZDD compression of a whole file's bytes; `lastChar` is the original name's last
// character, as the header keeps it.
std::string tool_SzddCompress(const std::string& data, char lastChar);
// Content build step: content/update/*.WIZ into the working folder and
// content/update/server/ made into the signed demo update server, the folder
// update-server/ beside the working folder.
// Where `build` makes the demo update server: its --update-server folder, else
// update-server/ beside the working folder. Its signing key lives beside it.
extern std::filesystem::path g_ToolUpdateServerDir;
int tool_BuildUpdateDemo(const std::filesystem::path& src, const std::filesystem::path& out);
// `menu build|dump|check`: menu resource files from their readable source, and back.
int tool_Menu(int argc, char** argv);
// Content build step: content/menu/*.txt made into menu files for the game archive.
int tool_BuildMenus(const std::filesystem::path& src, const std::filesystem::path& out);

// `wiz keygen|pubkey|sign`: the update server's signing key, item hashes and signature.
int tool_Wiz(int argc, char** argv);
// The signing key in `path`, made when it is missing; its public half in hexadecimal.
bool tool_WizKey(const std::filesystem::path& path, std::string* publicHex);
// Hashes the command file's items as `dir` holds them and signs it (as `wiz sign`): 0, or
// 1 after a message.
int tool_WizSign(const std::filesystem::path& keyPath, const std::filesystem::path& cmd,
                 const std::filesystem::path& dir);


// `terrain build|info|tile|query`: the terrain's files made from a readable source and
// read back through the game's readers and ground queries.
int tool_Terrain(int argc, char** argv);
// `til dump`: a tile data file as the game reads it.
int tool_Til(int argc, char** argv);
// Content build step: content/terrain/*.txt, each made into the files of its terrain
// for the game archive.
int tool_BuildTerrains(const std::filesystem::path& src, const std::filesystem::path& out);

// `bms build|dump`: mission files from their readable source and back; `wac check`:
// mission scripts through the game's compiler.
int tool_Bms(int argc, char** argv);
int tool_Wac(int argc, char** argv);
// Content build step: content/missions/*.txt made into missions and *.wac checked, for
// the game archive.
int tool_BuildMissions(const std::filesystem::path& src, const std::filesystem::path& out);
// `model compile|dump|check`: 3DI models from their sources, dumped as the game reads them.
int tool_Model(int argc, char** argv);
// `view MODEL ... --out PNG`: a model drawn headless through the game's model draw.
int tool_View(int argc, char** argv);
// Content build step: content/models/*.txt compiled into 3DI models for the game archive.
int tool_BuildModels(const std::filesystem::path& src, const std::filesystem::path& out);
// `ptl check|cards|pack`: particle definitions loaded as the game does, their cards
// packed, and a checked file written in its archive form.
int tool_Ptl(int argc, char** argv);
// Content build step: content/particles/*.ptl checked and stored scrambled, and the card
// images of content/particles/cards/ drawn, for the game archive.
int tool_BuildParticles(const std::filesystem::path& src, const std::filesystem::path& out);
// `texture make`: model textures drawn from readable sources.
int tool_Texture(int argc, char** argv);
// Content build step: content/textures/*.txt drawn into TGA and PCX images for the archive.
int tool_BuildTextures(const std::filesystem::path& src, const std::filesystem::path& out);
int tool_Rec(int argc, char** argv);
// `bmx save|dump`: a mission started and saved by the game's writer; a saved mission
// shown field by field through the game's reader.
int tool_Bmx(int argc, char** argv);
