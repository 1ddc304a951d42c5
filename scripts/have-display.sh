#!/usr/bin/env bash
# `make run` needs a desktop to show the game on: says what to set when there is none.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${SDL_VIDEODRIVER:-}" ]; then
  echo "make run: no display. Run it from a desktop session, or set DISPLAY (X11) or" >&2
  echo "WAYLAND_DISPLAY; SDL_VIDEODRIVER=offscreen runs it with nothing shown." >&2
  exit 1
fi
