// What the game shell uses of the 2-D canvas and the screen text: the canvas record of
// the display and the font slots. Their modules define them.
#pragma once
#include "ghw/draw2d.h"
#include "ghw/font.h"
