// The menu library's screens and input pass.
#include "shell/mnuinput.h"

#include <cstring>

#include "core/key.h"
#include "core/mem.h"
#include "core/util.h"
#include "platform/win/timer.h"
#include "shell/mnudraw.h"

namespace {

// Null until mnu_SetClock installs a tick source; mnu_Now falls back to GetTickCount while it is
// null.
MnuTickFn g_tick;

// Menu units added on both sides across a bar while it is dragged, so a pointer drifting sideways
// does not drop the thumb.
constexpr i32 kDragWiden = 10;

// Whether a callback since `epoch` destroyed the menu or changed screens.
bool broken(u32 epoch) { return mnu_State.epoch != epoch; }

// An empty name or "NULL" in any letter case means that no image is wanted, as opposed to one that
// cannot be found.
bool isNullName(const char* name) { return !name[0] || util_EqualNoCase(name, "NULL"); }

// Without a name or an installed sound callback the call is silent.
void playSound(const char* name) {
    if (name && name[0] && mnu_State.sound) mnu_State.sound(name, &mnu_State.bank);
}

// A button's own three sounds when it names a press sound, else the defaults.
const char* pressSound(const MnuButton* b) { return b->pressSound[0] ? b->pressSound : mnu_State.pressSound; }
// The choice hangs on the press sound alone: a button with a press sound but no hover sound is
// silent on hover and does not fall back to the default.
const char* hoverInSound(const MnuButton* b) { return b->pressSound[0] ? b->hoverInSound : mnu_State.hoverInSound; }
const char* hoverOutSound(const MnuButton* b) { return b->pressSound[0] ? b->hoverOutSound : mnu_State.hoverOutSound; }

// A press countdown runs down to -1 and stays there: non-zero, as a selected member's is.
void countDown(MnuButton* b) {
    if (b->pressCount > -1) --b->pressCount;
}

// The match is exact, so a dependant, whose group number carries the MNU_DEPENDANT bit, is not a
// member of the group it depends on.
bool inGroup(const MnuButton* b, u32 group) { return b->group == group; }
bool dependantOf(const MnuButton* b, u32 group) { return b->group == (group | MNU_DEPENDANT); }

// The walk cannot be stopped early, so fn must not call a handler that could destroy the list; the
// users here only set states.
template <class Fn>
void eachButton(Fn fn) {
    for (MnuListNode* n = mnu_Buttons.first; n; n = n->next) fn(static_cast<MnuButton*>(n->record));
}

// Calls fn(entry) for each entry of the screen in file order; fn returns false to stop.
template <class Fn>
void eachEntry(const char* screen, Fn fn) {
    for (MnuListNode* n = mnu_Screens.first; n; n = n->next) {
        if (!util_EqualNoCase(n->name, screen)) continue;
        // Stopping returns before n->next is read, which matters when fn ran a callback that
        // destroyed the lists and n with them.
        if (!fn(static_cast<MnuScreenEntry*>(n->record))) return;
    }
}

// A screen is no record of its own, only the entries that share its name, so one matching entry
// proves that it exists.
bool screenExists(const char* screen) {
    for (MnuListNode* n = mnu_Screens.first; n; n = n->next)
        if (util_EqualNoCase(n->name, screen)) return true;
    mnu_Log("ERROR - [SCREEN] primative (%s) was not found.", screen);
    return false;
}

// Longer names are cut to MNU_NAME_SIZE - 1 characters and a null name becomes an empty one; the
// result is terminated in either case.
void copyName(char (&out)[MNU_NAME_SIZE], const char* in) {
    const size_t n = in ? strnlen(in, MNU_NAME_SIZE - 1) : 0;
    if (n) memcpy(out, in, n);
    out[n] = 0;
}

// The value comes in as 64 bits so that callers can add two 32-bit numbers without overflow before
// the limits are applied.
i32 clampI64(i64 v, i64 low, i64 high) { return static_cast<i32>(v < low ? low : v > high ? high : v); }

// ---- Scroll bars: their geometry along and across the bar ------------------------------

i32 troughStart(const MnuScrollBar* b) { return b->horizontal ? b->trough[0] : b->trough[1]; }
i32 troughEnd(const MnuScrollBar* b) { return b->horizontal ? b->trough[2] : b->trough[3]; }
i32 acrossStart(const MnuScrollBar* b) { return b->horizontal ? b->trough[1] : b->trough[0]; }
i32 acrossEnd(const MnuScrollBar* b) { return b->horizontal ? b->trough[3] : b->trough[2]; }
// The thumb holds x, y, width and height, while the trough holds its four edges. This and
// thumbLength return references because the range and move code writes through them.
i32& thumbStart(MnuScrollBar* b) { return b->horizontal ? b->thumb[0] : b->thumb[1]; }
i32& thumbLength(MnuScrollBar* b) { return b->horizontal ? b->thumb[2] : b->thumb[3]; }

// The positions set in this code are 0 or more, which leaves -1 free for mnu_ActivateScreen to ask
// the same handler for its item count.
void callScroll(MnuScrollBar* bar) {
    if (bar->scroll) bar->scroll(bar, bar->position);
}

void moveThumb(MnuScrollBar* bar, i64 start) {
    // The last start that keeps the whole thumb in the trough: a trough from 100 to 300 with a
    // thumb of 40 gives 260. A thumb longer than the trough is held at the trough's start.
    const i32 s = troughStart(bar), e = troughEnd(bar) - thumbLength(bar);
    thumbStart(bar) = clampI64(start, s, e < s ? s : e);
}

// One bar's pointer pass; false when a callback broke the pass.
bool scrollBarInput(MnuWindow* w, MnuScrollBar* bar, i32 px, i32 py, bool left, u32 epoch) {
    // Compared at the end of the pass to tell whether a drag has already called the scroll
    // handler.
    const i32 old = bar->position;
    // The trough and the thumb are relative to the window, so the pointer is brought into the same
    // coordinates first.
    const i32 x = px - w->x, y = py - w->y;
    const i32 along = bar->horizontal ? x : y, across = bar->horizontal ? y : x;
    const i32 widen = bar->dragging ? kDragWiden : 0;
    const bool inZone = along >= troughStart(bar) && along <= troughEnd(bar) && across >= acrossStart(bar) - widen &&
                        across <= acrossEnd(bar) + widen;
    if (inZone) {
        const i32 start = thumbStart(bar), length = thumbLength(bar);
        i32 grabStart, grabEnd;
        // A half span of 0, as when all items fit, makes the whole trough the grab zone, so a
        // press anywhere in it drags and paging does not occur.
        if (bar->grabHalfSpan) {
            // Sets the zone to the thumb's centre plus and minus the half span. With start 100,
            // length 20 and half span 30, extra is 20 and the zone runs from 80 to 140, around the
            // centre 110.
            const i32 extra = bar->grabHalfSpan - length / 2;
            grabStart = start - extra;
            grabEnd = start + length + extra;
        } else {
            grabStart = troughStart(bar);
            grabEnd = troughEnd(bar);
        }
        const bool inGrab = along >= grabStart && along <= grabEnd && across >= acrossStart(bar) - widen &&
                            across <= acrossEnd(bar) + widen;
        // The dragging flag still holds the previous pass's button state, so a press starts to
        // move the thumb one pass later, and the pass that sees the release still applies the last
        // position.
        if (inGrab && bar->dragging) {
            mnu_DragScrollBar(bar, x, y);
        } else if (!left && bar->dragging) {
            // A click beside the thumb pages: the thumb's centre moves to the grab zone's edge.
            const i32 edge = along >= grabStart ? grabEnd : grabStart;
            mnu_DragScrollBar(bar, bar->horizontal ? edge : x, bar->horizontal ? y : edge);
        }
        // The drag may have called the scroll handler; if that broke the pass the bar may no
        // longer exist, so its fields must not be written.
        if (broken(epoch)) return false;
        bar->dragging = mnu_State.inputLock ? 0 : left ? 1 : 0;
    } else {
        bar->dragging = 0;
    }
    // A changed position has already reached the handler through mnu_DragScrollBar. Calling it
    // here otherwise means the handler of a shown bar also runs in passes where nothing moved.
    if (bar->position == old) {
        callScroll(bar);
        if (broken(epoch)) return false;
    }
    return true;
}

// ---- Buttons -------------------------------------------------------------------------------

bool callHover(MnuButton* b, MnuHandler fn, u32 epoch) {
    // The handler's own answer is dropped; the result only says whether the pass may go on.
    if (fn) fn(b, b->value);
    return !broken(epoch);
}

// The pointer pass over one window's buttons; false when a callback broke the pass.
bool buttonInput(MnuWindow* w, i32 px, i32 py, bool left, u32 epoch) {
    for (MnuListNode* n = w->children.first; n; n = n->next) {
        if (n->type != MNU_BUTTON) continue;
        MnuButton* b = static_cast<MnuButton*>(n->record);
        // While the press countdown runs the button keeps its pressed look and ignores the
        // pointer. At 0 it falls through again, and the pointer decides its state.
        if (b->state == MNU_STATE_PRESSED && b->pressCount > 0) {
            --b->pressCount;
            continue;
        }
        if (b->state == MNU_STATE_DISABLED) continue;
        // The hit rectangle is relative to the window; the sums are made in 64 bits so that they
        // cannot overflow.
        const i64 l = i64(b->hit[0]) + w->x, t = i64(b->hit[1]) + w->y;
        const i64 r = i64(b->hit[2]) + w->x, bt = i64(b->hit[3]) + w->y;
        // The selected member of a group gets neither hover nor click until another member is
        // selected. Its count runs on to -1, which hotKeys reads as still pressed, so its hot key
        // does not fire either.
        if (b->group && !(b->group & MNU_DEPENDANT) && b->state == MNU_STATE_PRESSED) {
            countDown(b);
            continue;
        }
        // The right and bottom edges are excluded, so buttons that share an edge are never both
        // under the pointer.
        if (px >= l && px < r && py >= t && py < bt) {
            // MNU_IN_INSIDE remembers the last pass, so the sound and the handler run once on
            // entering and not in each pass spent over the button.
            if (!(b->input & MNU_IN_INSIDE)) {
                playSound(hoverInSound(b));
                b->input |= MNU_IN_INSIDE;
                if (!callHover(b, b->hoverIn, epoch)) return false;
            }
            if (!(b->input & MNU_IN_CHECKED)) b->state = MNU_STATE_HOVER;
            if (left) {
                b->input |= MNU_IN_PRESSED;
                // Clicks while the mouse button is down instead of on release. For a plain button
                // held down, the countdown set by the click spaces out the repeats.
                if (b->flags & MNU_BTN_ACTIVE_ON_DOWN) b->input = (b->input & ~MNU_IN_PRESSED) | MNU_IN_CLICK;
            } else if (b->input & MNU_IN_PRESSED) {
                b->input = (b->input & ~MNU_IN_PRESSED) | MNU_IN_CLICK;
            }
        } else {
            b->state = (b->input & MNU_IN_CHECKED) ? MNU_STATE_PRESSED : MNU_STATE_NORMAL;
            // A press released away from the button is over: it does not click later.
            if (!left) b->input &= ~MNU_IN_PRESSED;
            if (b->input & MNU_IN_INSIDE) {
                // The flag is cleared before the handler runs, since the button may be gone once
                // the handler returns.
                b->input &= ~MNU_IN_INSIDE;
                playSound(hoverOutSound(b));
                if (!callHover(b, b->hoverOut, epoch)) return false;
            }
        }
        if (b->input & MNU_IN_CLICK) {
            // The click is used up before any callback, so it cannot fire a second time in a later
            // pass.
            b->input &= ~MNU_IN_CLICK;
            // A checkbox toggles and stays as it is, so it needs no countdown; any other button
            // shows its press for MNU_PRESS_COUNT passes.
            if (b->flags & MNU_BTN_CHECKBOX) b->input ^= MNU_IN_CHECKED;
            else b->pressCount = MNU_PRESS_COUNT;
            b->state = MNU_STATE_PRESSED;
            playSound(pressSound(b));
            if (b->activate) {
                if (b->group) {
                    // Selecting calls the action with 0, which only asks for an answer; the call
                    // below with the button's own value does the work. The other members are
                    // therefore already deselected when the action runs.
                    mnu_SelectInGroup(b);
                    if (broken(epoch)) return false;
                }
                b->activate(b, b->value);
                if (broken(epoch)) return false;
            }
        }
    }
    return true;
}

// Hot keys: each queued key event clicks the buttons whose hot key it types.
void hotKeys(u32 epoch) {
    // Takes events until the queue gives 0. When a callback breaks the pass, the events not yet
    // read stay queued.
    for (u32 ev; (ev = key_GetKeyEvent()) != 0;) {
        // An event carries its character in bits 8 to 15 and its key code in the low byte.
        const u32 ch = (ev >> 8) & 0xFF;
        // Small letters are raised before the comparison, 'a' (97) becoming 'A' (65), so a hot key
        // works with or without Shift.
        const u32 upper = ch >= 'a' && ch <= 'z' ? ch - 32 : ch;
        for (MnuListNode* wn = mnu_Windows.first; wn; wn = wn->next) {
            MnuWindow* w = static_cast<MnuWindow*>(wn->record);
            if (!w->open) continue;
            for (MnuListNode* n = w->children.first; n; n = n->next) {
                if (n->type != MNU_BUTTON) continue;
                MnuButton* b = static_cast<MnuButton*>(n->record);
                if (b->state == MNU_STATE_DISABLED) continue;
                // A non-zero count covers both a press still counting down and a selected group
                // member resting at -1; neither takes a hot key.
                if (b->state == MNU_STATE_PRESSED && b->pressCount != 0) {
                    countDown(b);
                    continue;
                }
                if (!ch || upper != b->hotKey) continue;
                b->state = MNU_STATE_PRESSED;
                b->pressCount = MNU_PRESS_COUNT;
                playSound(pressSound(b));
                if (b->activate) {
                    b->activate(b, b->value);
                    if (broken(epoch)) return;
                }
            }
        }
    }
}

// Printable ASCII and the upper Latin-1 range; 127 to 159 are control codes and are not typed into
// a field.
bool entryCharacter(u32 ch) { return (ch >= 32 && ch <= 126) || (ch >= 160 && ch <= 255); }

// The active field takes the queued key events until none is left or it is closed.
void textEntryKeys(u32 epoch) {
    MnuLibState& s = mnu_State;
    // The active field is read again for each event because closing it, here or in a handler, must
    // end the loop.
    while (s.entry) {
        const u32 ev = key_GetKeyEvent();
        if (!ev) return;
        MnuText* t = s.entry;
        const u32 ch = (ev >> 8) & 0xFF, key = ev & 0xFF;
        // The search for the end stops at the buffer's size, so a buffer without a terminator is
        // not read past its end.
        const size_t len = (t->text && t->length) ? strnlen(t->text, t->length) : 0;
        if (entryCharacter(ch)) {
            // Leaves room for the new character and its terminator: a buffer of 8 takes 7
            // characters. Further characters are swallowed and do not reach the hot keys.
            if (t->text && t->length && len < t->length - 1) {
                t->text[len] = static_cast<char>(ch);
                t->text[len + 1] = 0;
            }
            continue;
        }
        // Both keys remove the last character, since typing happens only at the end of the text.
        // The key code is tested only after the character, so a typed full stop, character 46, is
        // entered and not taken for key 46.
        if (key == 8 || key == 46) {
            if (len) t->text[len - 1] = 0;
        } else if (key == 27 || key == 13) {
            MnuTextFn fn = key == 27 ? t->escape : t->enter;
            if (fn) fn();
            // A handler that changed screens may have set up a new field, so the field is closed
            // only while the pass is intact. It closes even when it has no handler.
            if (broken(epoch)) return;
            mnu_DeactivateTextEntries();
        }
    }
}

}  // namespace

// ---- Clock ---------------------------------------------------------------------------------

void mnu_SetClock(MnuTickFn tick) { g_tick = tick; }

u32 mnu_Now() { return g_tick ? g_tick() : GetTickCount(); }

// ---- Windows and the cursor ----------------------------------------------------------------

void mnu_OpenWindow(const char* name) {
    MnuWindow* w = mnu_FindWindow(name);
    // Opening an open window again would take the images' uses twice.
    if (!w || w->open) return;
    MnuImage* bg = mnu_QuietFindImage(w->imageName);
    // The quiet search has already failed, so this result is dropped; the ordinary lookup is made
    // only for a name that really asks for an image.
    if (!bg && !isNullName(w->imageName)) mnu_FindImage(w->imageName);
    // An image that cannot be taken into use is treated as absent, so mnu_CloseWindow releases
    // only a use that was granted.
    w->image = bg && mnu_UseImage(bg) ? bg : nullptr;
    for (MnuListNode* n = w->children.first; n; n = n->next) {
        if (n->type != MNU_SPRITE) continue;
        MnuSprite* sp = static_cast<MnuSprite*>(n->record);
        // The lookup happens at the first opening and the pointer is kept through closing, so
        // later openings only take another use of the image.
        if (!sp->image) sp->image = mnu_FindImage(sp->imageName);
        if (sp->image) mnu_UseImage(sp->image);
    }
    w->open = 1;
}

void mnu_CloseWindow(const char* name) {
    MnuWindow* w = mnu_FindWindow(name);
    // Closing a window that is not open would release uses that were never taken.
    if (!w || !w->open) return;
    if (w->image) mnu_ReleaseImage(w->image);
    w->image = nullptr;
    for (MnuListNode* n = w->children.first; n; n = n->next) {
        if (n->type != MNU_SPRITE) continue;
        MnuSprite* sp = static_cast<MnuSprite*>(n->record);
        if (sp->image) mnu_ReleaseImage(sp->image);
    }
    w->open = 0;
}

void mnu_SetWindowLayer(const char* name, i32 layer) {
    MnuWindow* w = mnu_FindWindow(name);
    // Out-of-range layers go to the nearest valid one: -3 becomes 0.
    if (w) w->layer = layer < 0 ? 0 : layer > MNU_LAYERS - 1 ? MNU_LAYERS - 1 : layer;
}

void mnu_SetWindowPos(const char* name, i32 x, i32 y) {
    MnuWindow* w = mnu_FindWindow(name);
    if (!w) return;
    w->x = clampI64(x, -MNU_COORD_LIMIT, MNU_COORD_LIMIT);
    w->y = clampI64(y, -MNU_COORD_LIMIT, MNU_COORD_LIMIT);
}

void mnu_SetCursor(const char* name) {
    MnuCursor* c = mnu_FindCursor(name);
    // An unknown name leaves the menu without a cursor; the previous one is not kept.
    mnu_State.cursor = c;
    if (c) {
        // Drops the name of the cursor's sprite copy and its missing mark, so that nothing is
        // carried over from an earlier use of the same cursor.
        c->sprite.name[0] = 0;
        c->missing = 0;
    }
}

void mnu_ClearCursor() { mnu_State.cursor = nullptr; }

MnuCursor* mnu_GetCursor() { return mnu_State.cursor; }

void mnu_SetBlinkPeriod(i32 frames) { mnu_State.blinkPeriod = clampI64(frames, 0, 1 << 20); }

// ---- Groups ----------------------------------------------------------------------------------

void mnu_InitGroup(u32 group, const char* name) {
    const u32 epoch = mnu_State.epoch;
    eachButton([&](MnuButton* b) {
        // Members start unselected and dependants disabled. This stays the result when no member
        // is chosen below.
        if (inGroup(b, group)) b->state = MNU_STATE_NORMAL;
        else if (dependantOf(b, group)) b->state = MNU_STATE_DISABLED;
    });
    MnuButton* chosen = nullptr;
    for (MnuListNode* n = mnu_Buttons.first; n && !chosen; n = n->next) {
        MnuButton* b = static_cast<MnuButton*>(n->record);
        if (!inGroup(b, group)) continue;
        // With a name the first member of that name is chosen. Without one the members are asked
        // in turn, by calling their action with 0, and the first non-zero answer wins.
        if (name && name[0]) {
            if (util_EqualNoCase(b->name, name)) chosen = b;
        } else if (b->activate) {
            const i32 on = b->activate(b, 0);
            if (broken(epoch)) return;
            if (on) chosen = b;
        }
    }
    if (!chosen) return;
    chosen->state = MNU_STATE_PRESSED;
    if (!chosen->activate) return;
    // Any flag (NOGROUPINIT among them) keeps the member's action from running here.
    if (chosen->flags == 0) {
        chosen->activate(chosen, chosen->value);
        if (broken(epoch)) return;
    }
    // Asked again after the action has run, because the dependants are enabled only if the member
    // now answers that it is on.
    const i32 on = chosen->activate(chosen, 0);
    if (broken(epoch) || !on) return;
    eachButton([&](MnuButton* b) {
        if (dependantOf(b, group)) b->state = MNU_STATE_NORMAL;
    });
}

i32 mnu_SelectInGroup(MnuButton* button) {
    // A null button or a dependant selects nothing and answers 1, which leaves all states as they
    // are.
    if (!button || (button->group & MNU_DEPENDANT)) return 1;
    const u32 group = button->group, epoch = mnu_State.epoch;
    eachButton([&](MnuButton* b) {
        if (b != button && inGroup(b, group)) b->state &= ~2u;
    });
    button->state = MNU_STATE_PRESSED;
    // A member without an action counts as accepted. An answer of 0 takes the selection back and
    // disables the dependants, but the member selected before is not restored.
    i32 answer = 1;
    if (button->activate) {
        answer = button->activate(button, 0);
        if (broken(epoch)) return answer;
    }
    if (!answer) button->state = MNU_STATE_NORMAL;
    eachButton([&](MnuButton* b) {
        if (dependantOf(b, group)) b->state = answer ? MNU_STATE_NORMAL : MNU_STATE_DISABLED;
    });
    return answer;
}

// ---- Screens ---------------------------------------------------------------------------------

void mnu_ActivateScreen(const char* screen, i32 count) {
    if (!screen || !screenExists(screen)) return;
    MnuLibState& s = mnu_State;
    // Raising the epoch stops any input pass this call was made from. The copy kept here detects a
    // callback that changes screens again, in which case the rest of this activation is dropped.
    const u32 epoch = ++s.epoch;
    eachEntry(screen, [&](MnuScreenEntry* e) {
        switch (e->type) {
        case MNU_ENTRY_WINDOW:
            mnu_OpenWindow(e->target);
            break;
        case MNU_ENTRY_CURSOR:
            mnu_SetCursor(e->target);
            break;
        case MNU_ENTRY_CODEPUMP: {
            const f64 ms = static_cast<f64>(e->seconds) * 1000.0;
            s.pump = e->function;
            // Whole milliseconds: 0.5 seconds gives 500. Negative values and NaN give 0, which
            // runs the pump in each pass, and the upper limit fits the signed comparison in
            // mnu_Frame.
            s.pumpInterval = ms > 0 ? (ms < 2147483647.0 ? static_cast<u32>(ms) : 0x7FFFFFFFu) : 0;
            s.pumpDue = mnu_Now();  // due in the first pass
            break;
        }
        default:
            break;
        }
        return true;
    });
    // Groups need their own round after the windows and the cursor, because their handlers can
    // change screens, while the first round calls no handler.
    eachEntry(screen, [&](MnuScreenEntry* e) {
        if (e->type == MNU_ENTRY_INITGROUP) mnu_InitGroup(static_cast<u32>(e->number), e->buttonName);
        return !broken(epoch);
    });
    if (broken(epoch)) return;
    for (MnuListNode* wn = mnu_Windows.first; wn; wn = wn->next) {
        MnuWindow* w = static_cast<MnuWindow*>(wn->record);
        if (!w->open) continue;
        for (MnuListNode* n = w->children.first; n; n = n->next) {
            if (n->type != MNU_BUTTON) continue;
            MnuButton* b = static_cast<MnuButton*>(n->record);
            if (!b->activate) continue;
            // Buttons in all open windows are asked with 0, including windows that were open
            // before this screen. The answers are not used.
            b->activate(b, 0);
            if (broken(epoch)) return;
        }
    }
    eachEntry(screen, [&](MnuScreenEntry* e) {
        if (e->type == MNU_ENTRY_INITDATA && e->function) e->function(e, 0);
        return !broken(epoch);
    });
    if (broken(epoch)) return;
    // Scroll bars come after the data functions, so that a handler asked for its item count finds
    // the data set up.
    eachEntry(screen, [&](MnuScreenEntry* e) {
        if (e->type != MNU_ENTRY_SCROLL) return true;
        MnuScrollBar* bar =
            mnu_CreateScrollBar(e->target, e->firstButton, e->secondButton, e->scroll, e->scrollText, e->visible);
        if (!bar) return true;
        bar->thumbColor = e->thumbColor;
        bar->frameColor = e->frameColor;
        // Position -1 asks the handler how many items there are; without a handler the caller's
        // count is used.
        const i32 items = e->scroll ? e->scroll(bar, -1) : count;
        if (broken(epoch)) return false;
        mnu_SetScrollRange(bar->name, items);
        // Setting the range calls the scroll handler with the start position, and that too can
        // change screens.
        return !broken(epoch);
    });
}

void mnu_DeactivateScreen(const char* screen) {
    if (!screen || !screenExists(screen)) return;
    MnuLibState& s = mnu_State;
    ++s.epoch;
    // Compared instead of the epoch: a function that only changes screens must not keep the
    // windows below from closing, while after a destroy the lists cannot be walked any more.
    const u32 destroys = s.destroys;
    s.pump = nullptr;
    s.pumpInterval = s.pumpDue = 0;
    eachEntry(screen, [&](MnuScreenEntry* e) {
        if (e->type == MNU_ENTRY_UNINITDATA && e->function) e->function(e, 0);
        return s.destroys == destroys;
    });
    if (s.destroys != destroys) return;
    eachEntry(screen, [&](MnuScreenEntry* e) {
        if (e->type == MNU_ENTRY_WINDOW) mnu_CloseWindow(e->target);
        else if (e->type == MNU_ENTRY_CURSOR) s.cursor = nullptr;
        return true;
    });
}

// ---- The input pass --------------------------------------------------------------------------

void mnu_Frame() {
    MnuLibState& s = mnu_State;
    ++s.inputPasses;
    // Tells a destroyed menu from a mere change of screen: after the latter the cursor is still
    // updated and the pump still runs in this pass.
    s.destroyed = 0;
    const u32 epoch = s.epoch;
    i64 mx = MouseState.x, my = MouseState.y;
    if (s.cursor) {
        // The pointer tests use the cursor's hot spot, added in screen pixels before the
        // conversion to menu units.
        mx += s.cursor->hotX;
        my += s.cursor->hotY;
    }
    const i32 px = mnu_Truncate(static_cast<f64>(mx) * s.toMenuX);
    const i32 py = mnu_Truncate(static_cast<f64>(my) * s.toMenuY);
    const bool left = (MouseState.buttons & 1) != 0;

    bool going = true;
    for (MnuListNode* wn = mnu_Windows.first; wn && going; wn = wn->next) {
        MnuWindow* w = static_cast<MnuWindow*>(wn->record);
        if (!w->open) continue;
        for (MnuListNode* n = w->children.first; n; n = n->next)
            if (n->type == MNU_SPRITE) mnu_AnimateSprite(static_cast<MnuSprite*>(n->record));
        // The input lock skips the buttons but not the scroll bars, whose handlers still run and
        // whose dragging flag is held at 0.
        if (!s.inputLock && !buttonInput(w, px, py, left, epoch)) {
            going = false;
            break;
        }
        for (MnuListNode* n = w->children.first; n; n = n->next) {
            if (n->type != MNU_SCROLLBAR) continue;
            MnuScrollBar* bar = static_cast<MnuScrollBar*>(n->record);
            if (bar->hidden) continue;
            if (!scrollBarInput(w, bar, px, py, left, epoch)) {
                going = false;
                break;
            }
        }
        // The window list may be gone after a broken pass, so the loop ends without reading the
        // next node.
        if (!going) break;
    }
    if (going) {
        // An active field takes the keys even under the key lock, which only holds back the hot
        // keys. With the lock on and no field, the events stay in the queue.
        if (s.entry) textEntryKeys(epoch);
        else if (!s.keyLock) hotKeys(epoch);
    }
    if (s.destroyed) return;
    mnu_UpdateCursor();
    if (s.pump) {
        const u32 now = mnu_Now();
        // The signed difference survives the wrap of the 32-bit clock: now 5 against due
        // 0xFFFFFFFE gives 7, which is due.
        if (static_cast<i32>(now - s.pumpDue) >= 0) {
            const u32 before = s.epoch;
            s.pump(nullptr, 0);
            // If the pump changed screens, pumpDue belongs to the new screen and is left alone.
            // Otherwise the interval counts from this run, so runs missed in a long pass are not
            // made up for.
            if (s.epoch == before) s.pumpDue = now + s.pumpInterval;
        }
    }
}

// ---- Text entry ------------------------------------------------------------------------------

void mnu_RegisterTextEntry(const char* textName, char* buffer, u32 size, MnuTextFn enter, MnuTextFn escape) {
    MnuText* t = mnu_FindText(textName);
    if (!t || !buffer || !size) return;
    // Whatever the buffer holds is terminated within its size and kept as the starting text. The
    // field stores the pointer, so the buffer must outlive its use.
    buffer[size - 1] = 0;
    t->text = buffer;
    t->length = size;
    t->enter = enter;
    t->escape = escape;
    t->entryRegistered = 1;
    t->displayOnly = 0;
}

void mnu_ShowTextBuffer(const char* textName, const char* text) {
    MnuText* t = mnu_FindText(textName);
    if (!t) return;
    static char empty[1];
    // A field being typed into is closed first, because its buffer is about to be replaced by a
    // text that must not be written.
    if (mnu_State.entry == t) mnu_DeactivateTextEntries();
    // The const is dropped only to fit the field; displayOnly makes both mnu_ActivateTextEntry and
    // mnu_SetText refuse it. The text is not copied and must stay valid while it is shown.
    t->text = text ? const_cast<char*>(text) : empty;
    t->length = static_cast<u32>(strlen(t->text) + 1);
    t->enter = nullptr;
    t->escape = nullptr;
    t->entryRegistered = 1;
    t->displayOnly = 1;
}

void mnu_ActivateTextEntry(const char* textName) {
    MnuText* t = mnu_FindText(textName);
    if (!t) return;
    if (!t->entryRegistered) {
        mnu_Log("ERROR - [TEXT] Tried to activate (%s) but was not registered.", textName);
        return;
    }
    if (t->displayOnly) {
        mnu_Log("ERROR - [TEXT] Tried to activate (%s) but it only shows a text.", textName);
        return;
    }
    // Keeps at most one field active. It must come before the lines below, since it clears the
    // entry and the key lock that they set.
    mnu_DeactivateTextEntries();
    t->entryActive = 1;
    t->colorState = MNU_STATE_NORMAL;
    mnu_State.entry = t;
    mnu_State.keyLock = 1;
}

void mnu_DeactivateTextEntries() {
    for (MnuListNode* n = mnu_Texts.first; n; n = n->next) {
        MnuText* t = static_cast<MnuText*>(n->record);
        if (!t->entryActive) continue;
        t->entryActive = 0;
        t->colorState = MNU_STATE_DISABLED;
    }
    mnu_State.entry = nullptr;
    // The key lock is lifted whoever set it, even when no field was active.
    mnu_State.keyLock = 0;
}

void mnu_SetText(const char* textName, const char* text) {
    MnuListNode* n = mnu_ListFind(&mnu_Texts, textName);
    if (!n) {
        mnu_Log("ERROR - [TEXT] Tried to set text for (%s) but was not found.", textName ? textName : "");
        return;
    }
    MnuText* t = static_cast<MnuText*>(n->record);
    if (!t->entryRegistered) {
        mnu_Log("ERROR - [TEXT] Tried to activate (%s) but was not registered.", textName);
        return;
    }
    if (t->displayOnly) {
        mnu_Log("ERROR - [TEXT] Tried to set text for (%s) but it only shows a text.", textName);
        return;
    }
    // The text is cut to leave room for the terminator, and null empties the field. Registration
    // refuses a size of 0, so length - 1 does not wrap.
    const size_t len = text ? strnlen(text, t->length - 1) : 0;
    if (len) memcpy(t->text, text, len);
    t->text[len] = 0;
}

void mnu_SetTextState(const char* textName, u32 state) {
    MnuText* t = mnu_FindText(textName);
    if (t) t->colorState = state > MNU_STATE_DISABLED ? MNU_STATE_DISABLED : state;
}

void mnu_SetKeyLock(u32 on) { mnu_State.keyLock = on; }

void mnu_SetInputLock(u32 on) {
    mnu_State.inputLock = on;
    // Turning the input lock off also lifts a key lock that was set separately.
    mnu_State.keyLock = on;
}

// ---- Scroll bars -----------------------------------------------------------------------------

MnuScrollBar* mnu_CreateScrollBar(const char* name, const char* firstButton, const char* secondButton,
                                  MnuHandler scroll, const char* keptName, i32 visible) {
    MnuButton* b1 = mnu_FindButton(firstButton);
    MnuButton* b2 = mnu_FindButton(secondButton);
    if (!b1 || !b2) {
        mnu_Log("ERROR - [SCROLLBAR] primative could not be registered because btns could not be found.");
        return nullptr;
    }
    // The trough is measured from the buttons' hit rectangles, so these must be laid out first.
    mnu_LayoutButton(b1);
    mnu_LayoutButton(b2);
    const bool vertical = b1->y <= b2->y && b1->x == b2->x;
    // The order differs by direction: the first button is the upper one of a vertical bar but the
    // right-hand one of a horizontal bar.
    const bool horizontal = b1->y == b2->y && b1->x >= b2->x;
    i32 trough[4];
    if (horizontal) {
        // The trough leaves 4 units free beside each button: hit rectangles ending at 40 and
        // starting at 200 give a trough from 44 to 196.
        trough[0] = b2->hit[2] + 4;
        trough[1] = b1->hit[1];
        trough[2] = b1->hit[0] - 4;
        trough[3] = b1->hit[3];
    } else {
        trough[0] = b1->hit[0];
        trough[1] = b1->hit[3] + 4;
        trough[2] = b1->hit[2];
        trough[3] = b2->hit[1] - 4;
    }
    // Too short a trough cannot hold the smallest thumb.
    const i64 length = horizontal ? i64(trough[2]) - trough[0] : i64(trough[3]) - trough[1];
    if ((!vertical && !horizontal) || length < 15) {
        mnu_Log("ERROR - [SCROLLBAR] primative could not be registered because btn parameters were not correct.");
        return nullptr;
    }
    // A bar of the same name is reused in place, so its list entries and any pointers to it stay
    // valid when a screen is activated again.
    MnuScrollBar* bar = mnu_FindScrollBar(name);
    const bool existing = bar != nullptr;
    if (!bar) {
        bar = static_cast<MnuScrollBar*>(mem_GetMemEx(sizeof(MnuScrollBar), 8, 0, "_MNU_SCROLLBAR"));
        if (!bar) {
            mnu_Log("ERROR - [SCROLLBAR] primative could not be allocated.");
            return nullptr;
        }
    }
    // A reused bar also starts afresh, at position 0, shown and not dragged.
    memset(bar, 0, sizeof *bar);
    copyName(bar->name, name);
    copyName(bar->windowName, b1->windowName);
    copyName(bar->keptName, keptName);
    bar->scroll = scroll;
    memcpy(bar->trough, trough, sizeof trough);
    bar->horizontal = horizontal ? 1 : 0;
    if (horizontal) {
        bar->thumb[0] = trough[0];
        bar->thumb[1] = trough[1];
        // A tenth of the trough but at least 15: a length of 300 gives 30, a length of 100 gives
        // 15. mnu_SetScrollRange replaces it once the item count is known.
        bar->thumb[2] = (trough[2] - trough[0]) / 10 < 15 ? 15 : (trough[2] - trough[0]) / 10;
        bar->thumb[3] = trough[3] - trough[1] - 1;
    } else {
        bar->thumb[0] = trough[0];
        bar->thumb[1] = trough[1];
        bar->thumb[2] = trough[2] - trough[0] - 1;
        bar->thumb[3] = (trough[3] - trough[1]) / 10 < 15 ? 15 : (trough[3] - trough[1]) / 10;
    }
    bar->frameColor = 0x7F7F7F;
    bar->thumbColor = 0xFFFFFF;
    bar->highest = 10;
    // At least one visible item keeps the grab span, built from visible - 1, from going negative.
    bar->visible = visible < 1 ? 1 : visible;
    if (!existing && !mnu_ListAdd(&mnu_ScrollBars, bar->name, bar, MNU_SCROLLBAR, nullptr)) {
        mem_FreeMem(bar);
        mnu_Log("ERROR - [SCROLLBAR] primative could not be allocated.");
        return nullptr;
    }
    if (MnuWindow* w = mnu_QuietFindWindow(bar->windowName)) {
        bool joined = false;
        // A reused bar may already be among the window's children; adding it twice would run its
        // input twice in a pass.
        for (MnuListNode* n = w->children.first; n && !joined; n = n->next) joined = n->record == bar;
        if (!joined) mnu_ListAdd(&w->children, bar->name, bar, MNU_SCROLLBAR, nullptr);
    }
    b1->scrollBar = b2->scrollBar = bar;
    return bar;
}

void mnu_SetScrollRange(const char* name, i32 items) {
    MnuScrollBar* bar = mnu_FindScrollBar(name);
    if (!bar) return;
    const i64 trough = i64(troughEnd(bar)) - troughStart(bar);
    const i64 highest = i64(items) - bar->visible;
    i64 length;
    if (highest >= 1) {
        // The thumb takes the visible share of the trough. For 50 items, 10 visible and a trough
        // of 200, highest is 40, the length 40, the step (200 - 40) / 40 = 4 and the half span 9 *
        // 4 = 36. Here items exceeds visible, so it is not 0.
        length = trough * bar->visible / items;
        if (length < 15) length = 15;
        bar->highest = clampI64(highest, 0, INT32_MAX);
        bar->step = static_cast<f32>(static_cast<f64>(trough - length) / static_cast<f64>(highest));
    } else {
        // Everything fits: the thumb fills the trough and position 0 is the only one.
        bar->highest = 0;
        length = trough < 15 ? 15 : trough;
        bar->step = static_cast<f32>(trough - length);
    }
    thumbLength(bar) = clampI64(length, 0, INT32_MAX);
    bar->grabHalfSpan = mnu_Truncate(static_cast<f64>(bar->visible - 1) * bar->step);
    // A move by 0 brings the old position into the new range, places the thumb and tells the
    // handler. A hidden bar is left out of this.
    mnu_MoveScrollBar(bar, 0);
}

void mnu_MoveScrollBar(MnuScrollBar* bar, i32 delta) {
    if (!bar || bar->hidden) return;
    bar->position = clampI64(i64(bar->position) + delta, 0, bar->highest);
    // The thumb is placed from the position, the reverse of mnu_DragScrollBar. The handler is
    // called even if the limits left the position unchanged.
    moveThumb(bar, i64(troughStart(bar)) + mnu_Truncate(static_cast<f64>(bar->position) * bar->step));
    callScroll(bar);
}

void mnu_DragScrollBar(MnuScrollBar* bar, i32 x, i32 y) {
    if (!bar) return;
    const i32 along = bar->horizontal ? x : y;
    // The thumb's centre follows the pointer, also between two positions, so it moves smoothly
    // while the position goes in whole items.
    moveThumb(bar, i64(along) - thumbLength(bar) / 2);
    const i64 span = i64(troughEnd(bar)) - troughStart(bar) - thumbLength(bar);
    // The share of the free travel times the highest position, truncated. With a trough from 100
    // to 300, a thumb of 40, highest 40 and the pointer at 200, the thumb starts at 180 and 80 /
    // 160 * 40 gives 20.
    const i32 position =
        span > 0 ? mnu_Truncate(static_cast<f64>(thumbStart(bar) - troughStart(bar)) / static_cast<f64>(span) *
                                bar->highest)
                 : 0;
    if (position == bar->position) return;
    bar->position = position;
    callScroll(bar);
}

void mnu_ScrollBy(const char* name, i32 delta) {
    MnuScrollBar* bar = mnu_FindScrollBar(name);
    if (bar && !bar->hidden) mnu_MoveScrollBar(bar, delta);
}

i32 mnu_GetScrollPos(const char* name) {
    MnuScrollBar* bar = mnu_FindScrollBar(name);
    // Returns -1 for an unknown bar, which cannot be mistaken for the start position 0.
    return bar ? bar->position : -1;
}

void mnu_SetScrollColors(const char* name, u32 thumb, u32 frame) {
    MnuScrollBar* bar = mnu_FindScrollBar(name);
    if (!bar) return;
    // Creating the bar again restores the default colours, so they have to be set after each
    // creation.
    bar->thumbColor = thumb;
    bar->frameColor = frame;
}
