// The shell's later parts as the start-up and the front end meet them now.
#include "shell/shell_hooks.h"

#include <cstdio>

#include "audio/music.h"
#include "audio/sndtrig.h"
#include "core/file.h"
#include "core/key.h"
#include "core/sys.h"
#include "core/text.h"
#include "core/util.h"
#include "ghw/ghw.h"
#include "ghw/ghwdev.h"
#include "ghw/ghwdraw.h"
#include "shell/config.h"
#include "shell/detail.h"
#include "shell/gamesetup.h"
#include "shell/lang.h"
#include "shell/main.h"
#include "shell/vidtest.h"
#include "shell/gameloop.h"
#include "world/hookrec.h"
#include "core/mem.h"
#include "core/util.h"
#include "ghw/font.h"

dcb* gameloop_LocalPlayer = nullptr;

i32 gameloop_MissionNumber = 0;

