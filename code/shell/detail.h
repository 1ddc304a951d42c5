// The display-detail values for the card in use: the set the video test stores and the
// recommended set the option screens use as limits. Both read the card's capabilities
// into the settings first.
#pragma once
#include "platform/types.h"

// `values` is an 11-word detail record (DetailValue order, shell/config.h).
void detail_FillTestedSet(i32* values);
void detail_FillRecommendedSet(i32* values);
