// Reverb presets: the delays and gains of the mixing pass's two-tap feedback reverb,
// read from "reverb.def" when the mixer starts.
//
// The file: the first line is never read; then per preset five data lines (input gains
// left and right; tap A delay in ms; tap B gains; tap B delay; tap A gains), numbers
// separated by blanks or commas, decimal or hexadecimal with a trailing 'H'. Empty
// lines and lines beginning with ';' or '>' are skipped; a line beginning with '<', the
// end of the text or the twentieth preset ends the file.
#pragma once
#include "platform/types.h"

constexpr u32 REVERB_PRESETS = 20;

struct ReverbPreset {
    i16 tapAGain[2];  // left, right: fractions of 65536
    i16 tapBGain[2];
    i32 tapBDelay;  // minus the delay in output frames
    i32 tapADelay;
    i16 inputGain[2];
    i16 unused[2];  // multiplied by zero in the pass
};

extern ReverbPreset Reverb_Presets[REVERB_PRESETS];

// Every preset back to the built-in values.
void reverb_SetBuiltIn(ReverbPreset presets[REVERB_PRESETS]);
// Reads the presets from a text into presets[0..], in file order; the presets after the
// last one read keep what they held. The number read, or -1 with the error message (as
// the fatal box shows it) in reason.
int reverb_Parse(const char* text, u32 length, ReverbPreset presets[REVERB_PRESETS], char* reason,
                 u32 reasonSize);
// Loads "reverb.def" into the presets (built-in values first); a missing file keeps
// the built-in presets; a malformed one ends the program with its message.
void reverb_ReadDef();
