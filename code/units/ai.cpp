// The AI block pool.
#include "units/ai.h"

AiBlock ai_Blocks[AI_BLOCKS];
