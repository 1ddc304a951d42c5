// Sub-commands of the content tool. Each returns the process exit code: 0 done,
// 1 failed (the reason is printed), 2 bad usage.
#pragma once
#include <filesystem>
#include <string>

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

// Content build steps: content/text/*.txt compiled into string tables for the archive;
// the files of content/loose/ copied beside it.
int tool_BuildStringTables(const std::filesystem::path& src, const std::filesystem::path& out);
int tool_CopyLooseFiles(const std::filesystem::path& src, const std::filesystem::path& out);

// `strtab compile|dump`: string tables.
int tool_Strtab(int argc, char** argv);
// `cfg compile|dump`: configuration files and their compiled CBIN form.
int tool_Cfg(int argc, char** argv);
// Content build step: content/world/*.def stored scrambled with the start-up seed for
// the game archive.
int tool_BuildWorldDefinitions(const std::filesystem::path& src, const std::filesystem::path& out);
// `def scramble|unscramble|tokens`: definition files.
int tool_Def(int argc, char** argv);
// `img info|topng`: image files through the game's readers.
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
