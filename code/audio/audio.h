// AudioMgr: the calls through which the game reaches the mixer, the sound-file converter
// and the loaders of sound files and of the reverb presets' text.
//
// Every sound is an AUD1 block: a 16-byte header (magic, sample count, rate step with
// 2^28 = 22050 Hz, gain shift, two reserved bytes, sample format 0 = 8-bit / 1 = 16-bit)
// and mono samples, followed by a guard that repeats the first four samples.
#pragma once
#include "audio/mixer.h"
#include "platform/types.h"

constexpr u32 AUD1_HEADER = 16;

// Set by audio_Init, cleared by audio_Shutdown.
extern u32 Audio_Initialised;

void audio_Init();
// Stops and releases the sound output; the channels stay as they are.
void audio_Shutdown();
void audio_StopAll();
// The reverb preset of the next mixing pass; an index past 19 is ignored.
void audio_SetReverb(u32 index);
SoundHandle audio_StopHandle(SoundHandle handle);
SoundHandle audio_PlaySound(const u8* sound, u32 pan, u32 volume, u32 reverb, u32 pitch);
SoundHandle audio_PlaySound(const u8* sound, u32 pan, u32 volume, u32 reverb, u32 pitch, u32 extra);
SoundHandle audio_PlayLooped(const u8* sound, u32 pan, u32 volume, u32 reverb, u32 pitch, u32 channel);
SoundHandle audio_PlayOnChannel(u32 channel, const u8* sound, u32 pan, u32 volume, u32 reverb, u32 pitch);
SoundHandle audio_ChangeSound(SoundHandle handle, u32 pan, u32 volume, u32 reverb, u32 pitch);
SoundHandle audio_IsPlaying(SoundHandle handle);
u32 audio_CountPlaying(const u8* sound);
// Clamped to 255.
void audio_SetMusicVolume(u32 volume);
// 1 while the sound output runs.
u32 audio_OutputRunning();
// Channel 0's published level, 0-2048.
u32 audio_Channel0Level();
void audio_OnActivate();
void audio_OnDeactivate();
// The message pump's call when its queue is empty: 0.
int audio_PumpService();
typedef void (*AudioDoneCallback)(void* entry);
AudioDoneCallback audio_SetDoneCallback(AudioDoneCallback callback);
int audio_ReserveChannels(u32 channel, u32 flag);
void audio_ResizeBlock(u32 size, u8** block);

// Converts a sound file image (a block of the arena) to an AUD1 block, in place or into
// a new block (the image is then freed). A file it cannot take ends the program.
u8* audio_ConvertSound(u8* image);
// The converter with the image's size: the AUD1 block; or null with the reason (the
// fatal box's text) when the file is rejected, the image then left to the caller; or
// null with a null reason when memory ran out (the image freed).
u8* audio_ConvertSoundEx(u8* image, u32 size, const char** reason);
// Loads a sound file into a block tagged "AudioWav" and converts it; null when the file
// is missing (the file layer's error boxes then go off) or memory runs out.
u8* audio_LoadWav(const char* name);
// Lets go of a sound block: every channel that plays it, or holds it in its queue or
// follow-up, stops first; then the block goes back to the arena.
void audio_FreeSound(u8* sound);
// The text of a file in a block tagged "Reverb" and its length; null when missing.
char* audio_LoadReverbFile(const char* name, u32* length);
// One nibble of the IMA ADPCM decoder (the published step and index tables), the
// predictor kept within 16 bits and the index within 0..88.
i16 audio_ImaNibble(u32 nibble, i32* predictor, i32* index);

// The sound-done notification: nothing installs a routine the mixing pass would call
// (audio_SetDoneCallback has no effect), so no notice is ever delivered; the path from
// the bridge to the main thread is here for a mixer that gives one.
// Posts audio_OnSoundDone with the trigger-bank entry to the main window.
void audio_PostSoundDone(void* entry);
// On the main thread: once no channel plays the entry's sound, calls its done callback,
// frees the sound and clears the entry.
void audio_OnSoundDone(LPARAM entry);
void audio_InstallDoneCallback();
void audio_RemoveDoneCallback();

// The fatal "Program Error" box with the text; the program ends.
[[noreturn]] void audio_FatalError(const char* text);
