// What the program frame asks of the audio subsystem. Until the audio output exists
// these do nothing.
#pragma once

// On the multimedia timer's thread, every tick: fills the sound output.
void dsound_Tick();
// Releases the sound output; safe when it never started.
void audio_Shutdown();
// The application was activated / deactivated.
void audio_OnActivate();
void audio_OnDeactivate();
// The message pump's call when the queue is empty; 0.
int audio_PumpService();
