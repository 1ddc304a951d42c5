// Dialogs from templates, their controls as child windows, the transcript and the
// resources.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <glib.h>

#include "platform/dialog/dlg_model.h"
#include "platform/internal/pl_host.h"

// The font layer's, when the program links it (platform/gdi): the weight of a font.
extern "C" int pl_GdiFontWeight(const void* font) __attribute__((weak));

namespace {

// Turns dialog templates into records with matching message-layer windows and keeps records,
// windows and the visible back end in step. A message reaches one of two window procedures, which
// finds the record by its handle, updates it, writes a transcript line and tells the back end.
// Button presses from the program, the script or the toolkit share one path that posts WM_COMMAND
// to the dialog, and a modal call runs its own message loop until a flag in the record is set. The
// back end must be chosen before a dialog is made, which dialog creation sees to itself. The
// shared state has no locking.
constexpr const char* kDialogClass = "#32770";

bool g_started = false;
const DlgBackend* g_backend = nullptr;
FILE* g_transcript = nullptr;
std::string g_captureDir;

// Owns the records. A destroyed dialog stays here, flagged, until pl_DialogRestart, so the modal
// loop and makeDialog can still read its record after the window has gone.
std::vector<std::unique_ptr<DlgDialog>> g_dialogs;  // open ones
// Borrowed pointers in order of opening: a dialog enters once all its control windows exist and
// leaves at WM_DESTROY.
std::vector<DlgDialog*> g_open;
// A stack of modal waits, the innermost last.
std::vector<DlgWait> g_waits;
std::vector<std::pair<std::string, int>> g_openings;  // times each name has opened

bool g_unattendedDefault = false;  // nobody there: the default button, not Cancel

const PlResource* g_resources = nullptr;
int g_resourceCount = 0;

// Destroyed records are skipped, so a handle value used again by the message layer cannot lead to
// an old dialog.
DlgDialog* findDialog(HWND h) {
    for (auto& d : g_dialogs)
        if (d->hwnd == h && !d->destroyed) return d.get();
    return nullptr;
}

DlgControl* findControl(HWND h) {
    // Null is turned away first, as it could match a control whose window is not made yet.
    if (!h) return nullptr;
    // Controls of destroyed dialogs are found too, which is why changed and dlg_Press test the
    // dialog's flag themselves.
    for (auto& d : g_dialogs)
        for (auto& c : d->controls)
            if (c->hwnd == h) return c.get();
    return nullptr;
}

// The control class that serves a kind.
const char* classOf(DlgKind k) {
    // Several kinds share one class: text, picture and black box are all Static, while push,
    // radio, check and group box fall through to Button.
    switch (k) {
        case DLGK_TEXT:
        case DLGK_PICTURE:
        case DLGK_BLACK: return WC_STATIC;
        case DLGK_EDIT: return WC_EDIT;
        case DLGK_PROGRESS: return PROGRESS_CLASS;
        case DLGK_ANIMATION: return ANIMATE_CLASS;
        default: return WC_BUTTON;
    }
}

// These words go into the transcript's item lines, so changing one changes what readers of a
// transcript must expect.
const char* kindName(DlgKind k) {
    switch (k) {
        case DLGK_TEXT: return "text";
        case DLGK_PICTURE: return "picture";
        case DLGK_BLACK: return "black";
        case DLGK_BUTTON: return "button";
        case DLGK_RADIO: return "radio";
        case DLGK_CHECK: return "check";
        case DLGK_GROUP: return "group";
        case DLGK_EDIT: return "edit";
        case DLGK_PROGRESS: return "bar";
        case DLGK_ANIMATION: return "animation";
    }
    return "?";
}

// Folds only the letters A to Z, independent of the locale, so "BUTTON" equals "Button". The zero
// test comes after the comparison, so it is reached only when both strings end together.
bool sameClass(const char* a, const char* b) {
    for (;; a++, b++) {
        char x = (*a >= 'A' && *a <= 'Z') ? char(*a + 32) : *a, y = (*b >= 'A' && *b <= 'Z') ? char(*b + 32) : *b;
        if (x != y) return false;
        if (!x) return true;
    }
}

// The controls' classes go by names of their own, so that a program's own window of the
// system class "STATIC" is not taken for a dialog's control.
std::string controlClass(const char* cls) { return std::string("dlg:") + (cls ? cls : ""); }

// The type sits in the low bits of the style and must be masked out, since alignment and window
// flags share the word. A default push button becomes a plain DLGK_BUTTON here; makeDialog records
// the difference separately. On false, `kind` is left unset.
bool kindOf(const PlDialogItem& it, DlgKind* kind) {
    const char* cls = it.className ? it.className : "";
    if (sameClass(cls, WC_STATIC)) {
        const DWORD t = it.style & SS_TYPEMASK;
        *kind = t == SS_BITMAP ? DLGK_PICTURE : t == SS_BLACKRECT ? DLGK_BLACK : DLGK_TEXT;
    } else if (sameClass(cls, WC_BUTTON)) {
        const DWORD t = it.style & BS_TYPEMASK;
        *kind = t == BS_GROUPBOX                                  ? DLGK_GROUP
                : t == BS_AUTORADIOBUTTON || t == BS_RADIOBUTTON  ? DLGK_RADIO
                : t == BS_AUTOCHECKBOX || t == BS_CHECKBOX        ? DLGK_CHECK
                                                                  : DLGK_BUTTON;
    } else if (sameClass(cls, WC_EDIT)) {
        *kind = DLGK_EDIT;
    } else if (sameClass(cls, PROGRESS_CLASS)) {
        *kind = DLGK_PROGRESS;
    } else if (sameClass(cls, ANIMATE_CLASS)) {
        *kind = DLGK_ANIMATION;
    } else {
        return false;
    }
    return true;
}

// Dialog units to pixels for the 8-point face the templates ask for: a character cell of
// 7 x 15 pixels (a little roomier than the original's 6 x 13, as the toolkit's widgets
// are).
int unitsX(int u) { return (u * 7 + 2) / 4; }
// Adding half the divisor rounds to the nearest pixel: a height of 14 units is 26.25 and becomes
// 214 / 8 = 26, and in unitsX a width of 50 is 87.5 and becomes 352 / 4 = 88.
int unitsY(int u) { return (u * 15 + 4) / 8; }

void changed(DlgControl* c) {
    // A back end may leave controlChanged and capture null. The other entries used in this file
    // are called without a test, so it must supply them.
    if (c->dialog && !c->dialog->destroyed && g_backend->controlChanged) g_backend->controlChanged(c);
}

// The radio buttons of c's group: from the nearest WS_GROUP item at or before it to the
// next WS_GROUP item.
void groupOf(DlgControl* c, std::vector<DlgControl*>* out) {
    auto& list = c->dialog->controls;
    size_t at = 0;
    while (at < list.size() && list[at].get() != c) at++;
    size_t first = at;
    while (first > 0 && !(list[first]->style & WS_GROUP)) first--;
    // With radios A (WS_GROUP), B and C followed by a button with WS_GROUP, starting from C goes
    // back to A, collects all three and stops at the button. Without any WS_GROUP the group is the
    // whole dialog.
    for (size_t i = first; i < list.size(); i++) {
        if (i > first && (list[i]->style & WS_GROUP)) break;
        if (list[i]->kind == DLGK_RADIO) out->push_back(list[i].get());
    }
}

void setCheck(DlgControl* c, int check) {
    // An unchanged state writes no line and causes no redraw.
    if (c->check == check) return;
    c->check = check;
    dlg_Note("check %s %d %d", c->dialog->name.c_str(), c->id, check);
    changed(c);
}

void captureDialog(DlgDialog* d) {
    // A hidden dialog is not drawn, so callers must capture before they hide or destroy it.
    if (g_captureDir.empty() || !g_backend->capture || !d->shown) return;
    std::string path = g_captureDir + "/" + d->name;
    if (d->opening > 1) path += "-" + std::to_string(d->opening);
    path += ".png";
    if (!g_backend->capture(d, path.c_str())) fprintf(stderr, "dialog: cannot capture %s\n", path.c_str());
}

LRESULT controlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    DlgControl* c = findControl(hwnd);
    if (!c) return DefWindowProc(hwnd, msg, wParam, lParam);
    const char* dn = c->dialog->name.c_str();
    switch (msg) {
        case WM_SETTEXT: {
            const char* t = lParam ? reinterpret_cast<const char*>(lParam) : "";
            c->text = t;
            dlg_Note("text %s %d %s", dn, c->id, dlg_Quote(c->text).c_str());
            changed(c);
            // WM_GETTEXT is not handled in this procedure and goes to the message layer, so the
            // layer must get the new text as well as the record.
            DefWindowProc(hwnd, msg, wParam, lParam);
            return TRUE;
        }
        case WM_ENABLE:
            // The record follows the message; EnableWindow has already changed the window's style
            // bit by the time it sends this.
            c->enabled = wParam != 0;
            dlg_Note("enable %s %d %d", dn, c->id, c->enabled ? 1 : 0);
            changed(c);
            return 0;
        case WM_SHOWWINDOW:
            c->visible = wParam != 0;
            dlg_Note("show %s %d %d", dn, c->id, c->visible ? 1 : 0);
            changed(c);
            return 0;
        case WM_SETFONT: {
            c->font = reinterpret_cast<void*>(wParam);
            // The font function is a weak symbol whose address is null when the font layer is not
            // linked, so it is tested before the call. The weight is then 0 and the text is not
            // bold.
            const int weight = c->font && pl_GdiFontWeight ? pl_GdiFontWeight(c->font) : 0;
            c->bold = weight >= 600;
            dlg_Note("font %s %d%s", dn, c->id, c->bold ? " bold" : "");
            changed(c);
            return 0;
        }
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(c->font);
        case BM_GETCHECK:
            return c->check;
        case BM_SETCHECK:
            // Changes this one control and leaves the rest of its radio group alone, unlike a
            // press.
            if (c->kind == DLGK_RADIO || c->kind == DLGK_CHECK) setCheck(c, wParam == BST_CHECKED ? 1 : 0);
            return 0;
        case BM_CLICK:
            // Takes the same path as a person's click: a disabled control ignores it, and the
            // WM_COMMAND is posted, so it arrives after this call has returned.
            dlg_Press(c, "program");
            return 0;
        case PBM_SETRANGE:
        case PBM_SETRANGE32: {
            // The older message packs both limits into the words of lParam; the 32-bit one carries
            // the low limit in wParam and the high one in lParam.
            const int lo = msg == PBM_SETRANGE ? LOWORD(lParam) : static_cast<int>(wParam);
            const int hi = msg == PBM_SETRANGE ? HIWORD(lParam) : static_cast<int>(lParam);
            const LRESULT old = MAKELONG(c->low, c->high);
            c->low = lo;
            // A reversed range collapses to its low end, because std::clamp needs a low limit that
            // is not above the high one.
            c->high = hi > lo ? hi : lo;
            c->pos = std::clamp(c->pos, c->low, c->high);
            dlg_Note("range %s %d %d %d", dn, c->id, c->low, c->high);
            changed(c);
            return old;
        }
        case PBM_SETPOS:
        case PBM_DELTAPOS:
        case PBM_STEPIT: {
            const int old = c->pos;
            // With range 0 to 100, position 95 and step 10, PBM_STEPIT wants 105 and lands on 5,
            // while PBM_SETPOS with 105 stops at 100. The cast to int lets a negative delta move
            // the bar back.
            const int want = msg == PBM_SETPOS    ? static_cast<int>(wParam)
                             : msg == PBM_DELTAPOS ? c->pos + static_cast<int>(wParam)
                                                   : c->pos + c->step;
            // Stepping past the end starts again from the low end, as the control does.
            c->pos = msg == PBM_STEPIT && want > c->high ? c->low + (want - c->high) : std::clamp(want, c->low, c->high);
            dlg_Note("bar %s %d %d", dn, c->id, c->pos);
            changed(c);
            return old;
        }
        case PBM_SETSTEP: {
            const int old = c->step;
            c->step = static_cast<int>(wParam);
            return old;
        }
        case PBM_GETPOS:
            return c->pos;
        case ACM_OPEN: {
            const char* res = reinterpret_cast<const char*>(lParam);
            c->playing = false;
            // Only a resource number is accepted; a real string pointer counts as 0 and the open
            // fails.
            c->resource = res && IS_INTRESOURCE(res) ? static_cast<int>(reinterpret_cast<uintptr_t>(res)) : 0;
            const bool ok = c->resource && pl_FindResource("STRIP", c->resource);
            // Written before a failed number is cleared, so the transcript shows which resource
            // was asked for.
            dlg_Note("animation %s %d open %d", dn, c->id, c->resource);
            if (!ok) c->resource = 0;
            changed(c);
            return ok ? TRUE : FALSE;
        }
        case ACM_PLAY:
            if (!c->resource) return FALSE;
            c->playing = true;
            dlg_Note("animation %s %d play", dn, c->id);
            changed(c);
            return TRUE;
        case ACM_STOP:
            // Stopping an animation that is not playing leaves no line in the transcript.
            if (c->playing) dlg_Note("animation %s %d stop", dn, c->id);
            c->playing = false;
            changed(c);
            return TRUE;
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

LRESULT dialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    DlgDialog* d = findDialog(hwnd);
    if (!d) return DefWindowProc(hwnd, msg, wParam, lParam);
    if (msg == WM_DESTROY) {
        // The procedure hears of the destruction while the record, the controls and the back end's
        // side are still in place, so it can still read its fields.
        if (d->proc) d->proc(hwnd, msg, wParam, lParam);
        // A modal dialog closed through EndDialog was captured and noted there; the remaining
        // cases, modeless or destroyed without an end, get it here.
        if (!d->modal || !d->ended) {
            captureDialog(d);
            dlg_Note("close %s", d->name.c_str());
        }
        g_backend->destroyDialog(d);
        // From here findDialog no longer returns this dialog, and a modal loop waiting on it stops
        // at its next check.
        d->destroyed = true;
        g_open.erase(std::remove(g_open.begin(), g_open.end(), d), g_open.end());
        return 0;
    }
    // The program's procedure sees the message first. Its answer can hold back the default
    // handling of title, close and other messages, but showing and moving update the record
    // regardless, so that it matches the window.
    const INT_PTR handled = d->proc ? d->proc(hwnd, msg, wParam, lParam) : FALSE;
    switch (msg) {
        case WM_SETTEXT: {
            if (handled) return TRUE;
            d->title = lParam ? reinterpret_cast<const char*>(lParam) : "";
            dlg_Note("title %s %s", d->name.c_str(), dlg_Quote(d->title).c_str());
            g_backend->titleChanged(d);
            return DefWindowProc(hwnd, msg, wParam, lParam);
        }
        case WM_SHOWWINDOW:
            d->shown = wParam != 0;
            g_backend->showDialog(d);
            return 0;
        case WM_MOVE:
            d->x = GET_X_LPARAM(lParam);
            d->y = GET_Y_LPARAM(lParam);
            g_backend->moved(d);
            return 0;
        case WM_CLOSE:
            // Closing the window acts as Cancel unless the procedure handled WM_CLOSE; nothing is
            // destroyed here.
            if (!handled) PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return 0;
        default:
            if (handled) return handled;
            // The text queries need the layer's answer; other unhandled messages end here with 0.
            if (msg == WM_GETTEXT || msg == WM_GETTEXTLENGTH) return DefWindowProc(hwnd, msg, wParam, lParam);
            return 0;
    }
}

void openTranscript() {
    const char* t = getenv("GUNSHIP_DIALOG_TRANSCRIPT");
    // Opened for appending, so a restart or a second run adds to the file instead of emptying it.
    g_transcript = t && *t ? fopen(t, "a") : nullptr;
    if (t && *t && !g_transcript) fprintf(stderr, "dialog: cannot write the transcript %s\n", t);
}

// Works in two passes: all records are filled from the template first, then the windows are made.
// A template with an unknown control class thus fails before any window exists, and the record
// frees itself.
HWND makeDialog(const PlDialogTemplate* tmpl, HWND owner, DLGPROC proc, LPARAM init, bool modal) {
    dlg_Start();
    if (!tmpl || !tmpl->name) return nullptr;
    auto rec = std::make_unique<DlgDialog>();
    DlgDialog* d = rec.get();
    d->tmpl = tmpl;
    d->name = tmpl->name;
    d->proc = proc;
    d->owner = owner;
    d->modal = modal;
    d->title = tmpl->caption ? tmpl->caption : "";
    d->w = unitsX(tmpl->cx);
    d->h = unitsY(tmpl->cy);
    int sw = 1024, sh = 768;
    g_backend->screenSize(&sw, &sh);
    // Centres the dialog; the template's own x and y are not used. A width of 200 units is 350
    // pixels, so on a 1024-pixel screen x is 337.
    d->x = (sw - d->w) / 2;
    d->y = (sh - d->h) / 2;
    auto seen = std::find_if(g_openings.begin(), g_openings.end(), [&](auto& p) { return p.first == d->name; });
    // Counted per name before the windows are made, so an attempt that fails later still uses up a
    // number. The count tells repeated captures apart.
    if (seen == g_openings.end()) g_openings.push_back({d->name, 1});
    else d->opening = ++seen->second;
    for (WORD i = 0; i < tmpl->itemCount; i++) {
        const PlDialogItem& it = tmpl->items[i];
        auto c = std::make_unique<DlgControl>();
        if (!kindOf(it, &c->kind)) {
            fprintf(stderr, "dialog %s: item %d has an unknown class\n", d->name.c_str(), it.id);
            return nullptr;
        }
        c->dialog = d;
        c->id = it.id;
        c->style = it.style;
        // dlg_AnswerCancel looks for this mark when nobody is there to answer.
        c->defaultButton = c->kind == DLGK_BUTTON && (it.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
        c->x = unitsX(it.x);
        c->y = unitsY(it.y);
        c->w = unitsX(it.cx);
        c->h = unitsY(it.cy);
        c->enabled = !(it.style & WS_DISABLED);
        c->visible = (it.style & WS_VISIBLE) != 0;
        const char* text = it.text ? it.text : "";
        if (c->kind == DLGK_PICTURE) {
            // "#12" gives resource 12; text without the leading '#' gives 0.
            c->resource = text[0] == '#' ? atoi(text + 1) : 0;
        } else {
            c->text = text;
        }
        d->controls.push_back(std::move(c));
    }
    static bool registered = false;
    if (!registered) {
        WNDCLASS wc{};
        wc.style = PL_CS_BARE;
        wc.lpfnWndProc = dialogProc;
        wc.lpszClassName = kDialogClass;
        RegisterClass(&wc);
        for (const char* cls : {WC_BUTTON, WC_STATIC, WC_EDIT, PROGRESS_CLASS, ANIMATE_CLASS}) {
            // The names are static because the class structures point into them. The array holds
            // exactly the five classes of the list, so a class added there needs a place here too.
            static std::string names[5];
            static int n = 0;
            names[n] = controlClass(cls);
            WNDCLASS cc{};
            cc.style = PL_CS_BARE;
            cc.lpfnWndProc = controlProc;
            cc.lpszClassName = names[n++].c_str();
            RegisterClass(&cc);
        }
        registered = true;
    }
    // The record goes into the list before its window is made; the failure path below relies on it
    // still being the last entry.
    g_dialogs.push_back(std::move(rec));
    // WS_VISIBLE is held back so that the dialog appears only after WM_INITDIALOG has filled it
    // in.
    HWND hwnd = CreateWindowEx(tmpl->exStyle, kDialogClass, d->title.c_str(), tmpl->style & ~WS_VISIBLE, d->x, d->y,
                               d->w, d->h, owner, nullptr, nullptr, nullptr);
    if (!hwnd) {
        g_dialogs.pop_back();
        return nullptr;
    }
    // Until this point messages sent by CreateWindowEx find no record and get default handling, so
    // the program's procedure does not see them.
    d->hwnd = hwnd;
    for (WORD i = 0; i < tmpl->itemCount; i++) {
        DlgControl* c = d->controls[i].get();
        const PlDialogItem& it = tmpl->items[i];
        // Made hidden and shown below, so that the record is known before any message.
        c->hwnd = CreateWindowEx(0, controlClass(classOf(c->kind)).c_str(), c->text.c_str(), (it.style | WS_CHILD) & ~WS_VISIBLE, c->x, c->y,
                                 c->w, c->h, hwnd, reinterpret_cast<HMENU>(static_cast<uintptr_t>(it.id)), nullptr,
                                 nullptr);
        if (!c->hwnd) {
            // The record is known by now, so dialogProc runs its WM_DESTROY steps, and the back
            // end may be told to destroy a dialog it was never asked to create.
            DestroyWindow(hwnd);
            return nullptr;
        }
        // Sets the style bit directly instead of calling ShowWindow, so no WM_SHOWWINDOW arrives
        // and no "show" line is written for the starting state.
        if (c->visible) SetWindowLong(c->hwnd, GWL_STYLE, GetWindowLong(c->hwnd, GWL_STYLE) | WS_VISIBLE);
    }
    g_open.push_back(d);
    dlg_Note("open %s %s %s", d->name.c_str(), modal ? "modal" : "modeless", dlg_Quote(d->title).c_str());
    for (auto& c : d->controls) {
        std::string line = "  item " + std::to_string(c->id) + " " + kindName(c->kind);
        if (c->kind == DLGK_PICTURE) line += " #" + std::to_string(c->resource);
        else if (!c->text.empty()) line += " " + dlg_Quote(c->text);
        if (!c->enabled) line += " disabled";
        if (!c->visible) line += " hidden";
        dlg_Note("%s", line.c_str());
    }
    // Comes before WM_INITDIALOG, so that changes the procedure makes there reach the back end
    // through changed.
    g_backend->createDialog(d);
    HWND focus = nullptr;
    // The first control with WS_TABSTOP, in template order, is offered to the procedure as the
    // focus; its return value is not used.
    for (auto& c : d->controls)
        if (!focus && (c->style & WS_TABSTOP)) focus = c->hwnd;
    d->proc(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), init);
    // The procedure may have destroyed its own dialog during WM_INITDIALOG. Reading d is still
    // valid, as destroyed records are kept.
    if (!IsWindow(hwnd) || d->destroyed) return nullptr;
    if (modal || (tmpl->style & WS_VISIBLE)) ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

// --- the core's calls ---

// The toolkit's events and the script's looks, served from the program's message loops
// when those do not run GLib's main context themselves.
void pumpToolkit() {
    // The limit of 100 keeps an event source that is ready all the time from holding up the
    // program's message loop. FALSE means an iteration does not block.
    for (int i = 0; i < 100 && g_main_context_pending(nullptr); i++) g_main_context_iteration(nullptr, FALSE);
}

}  // namespace

void dlg_Start() {
    if (g_started) return;
    // Set before the rest, so a call to dlg_Start or dlg_Backend from the steps below returns at
    // once instead of starting over.
    g_started = true;
    pl_SetForeignPump(pumpToolkit);
    // Headless when asked, or when the message layer knows nobody could see a window,
    // unless "gtk" asks for the toolkit all the same (a test under its own X server).
    const char* mode = getenv("GUNSHIP_DIALOG");
    const bool headless =
        (mode && !strcmp(mode, "headless")) || (!pl_WindowsCanBeSeen() && !(mode && !strcmp(mode, "gtk")));
    g_backend = headless ? nullptr : dlg_GtkBackend();
    // Also the way out when the GTK back end reports that it is not available.
    if (!g_backend) g_backend = &dlg_HeadlessBackend;
    openTranscript();
    const char* cap = getenv("GUNSHIP_DIALOG_CAPTURE");
    g_captureDir = cap ? cap : "";
    const char* script = getenv("GUNSHIP_DIALOG_SCRIPT");
    // Started last, when the back end and the transcript it may use are ready.
    dlg_ScriptStart(script && *script ? script : nullptr, g_backend == &dlg_HeadlessBackend);
}

void pl_DialogRestart() {
    // Does nothing while a dialog or box is open, since clearing the records would leave the
    // waiting loops with dangling pointers.
    if (!g_open.empty() || !g_waits.empty()) return;
    dlg_ScriptStop();
    if (g_transcript) fclose(g_transcript);
    g_transcript = nullptr;
    g_openings.clear();
    // The next call to dlg_Start reads the environment again. The resource table and the
    // unattended answer keep their values.
    g_started = false;
    g_dialogs.clear();
}

const DlgBackend* dlg_Backend() {
    dlg_Start();
    return g_backend;
}

const std::vector<DlgDialog*>& dlg_OpenDialogs() { return g_open; }
const std::vector<DlgWait>& dlg_ModalWaits() { return g_waits; }

// Pushes and pops must pair up, since a pop removes whatever wait is on top.
void dlg_PushWait(DlgDialog* d, DlgBox* b) { g_waits.push_back(DlgWait{d, b}); }
void dlg_PopWait() {
    if (!g_waits.empty()) g_waits.pop_back();
}

DlgControl* dlg_FindControl(DlgDialog* d, int id) {
    if (!d) return nullptr;
    // When several controls share an id, the first in the template is found and the others cannot
    // be reached by id.
    for (auto& c : d->controls)
        if (c->id == id) return c.get();
    return nullptr;
}

void dlg_Press(DlgControl* c, const char* by) {
    DlgDialog* d = c->dialog;
    // A press on a disabled control leaves no trace: no transcript line, no change of state and no
    // command.
    if (!d || d->destroyed || !c->enabled) return;
    dlg_Note("press %s %d (%s)", d->name.c_str(), c->id, by);
    // Only the automatic styles change their own check; a plain radio or check button just reports
    // the press and the program sets the state.
    if (c->kind == DLGK_RADIO && (c->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
        std::vector<DlgControl*> group;
        groupOf(c, &group);
        // The others are cleared before the pressed one is set, so two radios of a group are not
        // checked at once on the way.
        for (DlgControl* g : group)
            if (g != c) setCheck(g, BST_UNCHECKED);
        setCheck(c, BST_CHECKED);
    } else if (c->kind == DLGK_CHECK && (c->style & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
        setCheck(c, c->check ? BST_UNCHECKED : BST_CHECKED);
    }
    // Posted after the checks have changed, so the procedure reads the new state when the command
    // arrives. Other kinds of control report nothing.
    if (c->kind == DLGK_BUTTON || c->kind == DLGK_RADIO || c->kind == DLGK_CHECK)
        PostMessage(d->hwnd, WM_COMMAND, MAKEWPARAM(c->id, BN_CLICKED), reinterpret_cast<LPARAM>(c->hwnd));
}

void dlg_UserClose(DlgDialog* d) {
    if (!d || d->destroyed) return;
    dlg_Note("close-box %s", d->name.c_str());
    // Goes through WM_CLOSE, so the procedure can handle it before it turns into Cancel.
    PostMessage(d->hwnd, WM_CLOSE, 0, 0);
}

void dlg_AnswerCancel(DlgDialog* d) {
    if (!d || d->destroyed) return;
    // Counts the attempts on this dialog: unless the default button is preferred, the first sends
    // Cancel and the second presses the default button. From the third on nothing is sent.
    d->unanswered++;
    if (g_unattendedDefault && d->unanswered == 1)
        for (auto& c : d->controls)
            if (c->defaultButton && c->enabled && c->visible) {
                dlg_Press(c.get(), "default");
                return;
            }
    // Also reached when the default button is preferred but none is enabled and visible. The
    // command is posted directly, so the dialog needs no button with that id.
    if (d->unanswered == 1) {
        dlg_Note("cancel %s", d->name.c_str());
        PostMessage(d->hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return;
    }
    // Cancel did not end it (a page whose only way on is its default button).
    if (d->unanswered == 2)
        for (auto& c : d->controls)
            if (c->defaultButton && c->enabled && c->visible) {
                dlg_Press(c.get(), "default");
                return;
            }
}

void dlg_Note(const char* fmt, ...) {
    if (!g_transcript) return;
    va_list ap;
    va_start(ap, fmt);
    vfprintf(g_transcript, fmt, ap);
    va_end(ap);
    fputc('\n', g_transcript);
    // Flushed line by line, so the transcript is complete up to the last event even if the program
    // dies.
    fflush(g_transcript);
}

std::string dlg_Quote(const std::string& text) {
    std::string out = "\"";
    // Escaping keeps a text on one transcript line: a line feed becomes \n and byte 1B becomes
    // \x1B. The unsigned type matters, as bytes from 80 up would otherwise be negative where char
    // is signed and pass for control characters; they are copied unchanged.
    for (unsigned char ch : text) {
        switch (ch) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                if (ch < 0x20 || ch == 0x7F) {
                    char b[8];
                    snprintf(b, sizeof b, "\\x%02X", ch);
                    out += b;
                } else {
                    out += static_cast<char>(ch);
                }
        }
    }
    return out + "\"";
}

// --- the dialog calls ---

INT_PTR DialogBoxIndirectParam(HINSTANCE, const PlDialogTemplate* tmpl, HWND owner, DLGPROC proc, LPARAM initParam) {
    if (!proc) return -1;
    HWND hwnd = makeDialog(tmpl, owner, proc, initParam, true);
    DlgDialog* d = findDialog(hwnd);
    if (!d) return -1;
    // An owner that was already disabled is left so afterwards. With two modal dialogs over the
    // same owner, closing the inner one must not enable it while the outer one still runs.
    const bool ownerWasEnabled = owner && IsWindow(owner) && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    dlg_PushWait(d, nullptr);
    bool quit = false;
    WPARAM quitCode = 0;
    // Checked before the first message, so an EndDialog during WM_INITDIALOG ends the call without
    // waiting.
    while (!d->ended && !d->destroyed) {
        MSG m;
        // Takes messages for all windows, so modeless dialogs and the program's other windows are
        // served meanwhile.
        const BOOL r = GetMessage(&m, nullptr, 0, 0);
        if (r == 0) {
            quit = true;
            quitCode = m.wParam;
            break;
        }
        if (r < 0) break;
        if (!IsDialogMessage(hwnd, &m)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }
    dlg_PopWait();
    const INT_PTR result = d->ended ? d->result : 0;
    // Done before the dialog is destroyed, so the owner can take the focus when the window goes.
    if (ownerWasEnabled && IsWindow(owner)) EnableWindow(owner, TRUE);
    // EndDialog only hides the window; the record outlives this call, and the result has been read
    // already.
    if (!d->destroyed) DestroyWindow(hwnd);
    // Posted again so that the outer message loop sees the quit too, with its original code.
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
    return result;
}

HWND CreateDialogIndirectParam(HINSTANCE, const PlDialogTemplate* tmpl, HWND owner, DLGPROC proc, LPARAM initParam) {
    if (!proc) return nullptr;
    return makeDialog(tmpl, owner, proc, initParam, false);
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    DlgDialog* d = findDialog(dialog);
    if (!d) return FALSE;
    // Capturing must precede the hiding below. A second call replaces the result but writes no
    // further line or picture.
    if (d->modal && !d->ended) {
        captureDialog(d);
        dlg_Note("end %s %ld", d->name.c_str(), static_cast<long>(result));
    }
    d->ended = true;
    d->result = result;
    ShowWindow(dialog, SW_HIDE);
    // Wakes the modal loop, which looks at the flag after each message.
    PostMessage(nullptr, WM_NULL, 0, 0);
    return TRUE;
}

BOOL IsDialogMessage(HWND, MSG*) { return FALSE; }

HWND GetDlgItem(HWND dialog, int id) {
    DlgControl* c = dlg_FindControl(findDialog(dialog), id);
    return c ? c->hwnd : nullptr;
}

int GetDlgCtrlID(HWND control) {
    DlgControl* c = findControl(control);
    return c ? c->id : 0;
}

BOOL SetDlgItemText(HWND dialog, int id, const char* text) {
    HWND c = GetDlgItem(dialog, id);
    // controlProc answers TRUE to WM_SETTEXT, which makes the result TRUE for a control that
    // exists.
    return c ? SendMessage(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) != 0 : FALSE;
}

UINT GetDlgItemText(HWND dialog, int id, char* text, int size) {
    if (!text || size <= 0) return 0;
    text[0] = 0;
    DlgControl* c = dlg_FindControl(findDialog(dialog), id);
    if (!c) return 0;
    // One byte is kept for the terminator: "Cancel" into a buffer of 5 gives "Canc" and returns 4.
    // The text comes from the record, without a message to the window.
    const size_t n = std::min(c->text.size(), static_cast<size_t>(size - 1));
    memcpy(text, c->text.data(), n);
    text[n] = 0;
    return static_cast<UINT>(n);
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SendMessage(c, msg, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) return FALSE;
    SendMessage(c, BM_SETCHECK, check, 0);
    return TRUE;
}

BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId) {
    DlgDialog* d = findDialog(dialog);
    if (!d) return FALSE;
    // Goes by the inclusive id range, not by WS_GROUP. A checkId outside the range clears every
    // radio and check button within it.
    for (auto& c : d->controls)
        if (c->id >= firstId && c->id <= lastId && (c->kind == DLGK_RADIO || c->kind == DLGK_CHECK))
            setCheck(c.get(), c->id == checkId ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    DlgControl* c = dlg_FindControl(findDialog(dialog), id);
    return c ? static_cast<UINT>(c->check) : 0;
}

BOOL EnableWindow(HWND wnd, BOOL enable) {
    if (!IsWindow(wnd)) return FALSE;
    const LONG style = GetWindowLong(wnd, GWL_STYLE);
    const bool wasDisabled = (style & static_cast<LONG>(WS_DISABLED)) != 0;
    // True when the window is already as wanted: enabling an enabled one compares false with false
    // and returns without sending a message. The result is whether it was disabled before.
    if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
    // The style changes before WM_ENABLE is sent, so a handler that asks IsWindowEnabled gets the
    // new state.
    SetWindowLong(wnd, GWL_STYLE, enable ? (style & ~static_cast<LONG>(WS_DISABLED)) : (style | static_cast<LONG>(WS_DISABLED)));
    SendMessage(wnd, WM_ENABLE, enable ? 1 : 0, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND wnd) {
    if (!IsWindow(wnd)) return FALSE;
    return (GetWindowLong(wnd, GWL_STYLE) & static_cast<LONG>(WS_DISABLED)) ? FALSE : TRUE;
}

BOOL SetForegroundWindow(HWND wnd) {
    DlgDialog* d = findDialog(wnd);
    // For a window that is not an open dialog, this reports whether it exists and raises nothing.
    if (!d) return IsWindow(wnd);
    dlg_Start();
    g_backend->raise(d);
    return TRUE;
}

int GetSystemMetrics(int index) {
    // These sizes stand if the back end leaves them alone. An index other than the two screen
    // sizes gives 0.
    int w = 1024, h = 768;
    dlg_Backend()->screenSize(&w, &h);
    return index == SM_CXSCREEN ? w : index == SM_CYSCREEN ? h : 0;
}

void pl_SetUnattendedAnswer(BOOL defaultButton) { g_unattendedDefault = defaultButton != FALSE; }

void pl_SetResources(const PlResource* table, int count) {
    g_resources = table;
    // A null table forces the count to 0, so lookups never touch it. The pointer is kept, not the
    // entries.
    g_resourceCount = table ? count : 0;
}

const PlResource* pl_FindResource(const char* type, int id) {
    if (!type) return nullptr;
    // The type is compared with case, and the first match wins when a type and id occur twice.
    for (int i = 0; i < g_resourceCount; i++)
        if (g_resources[i].type && !strcmp(g_resources[i].type, type) && g_resources[i].id == id) return &g_resources[i];
    return nullptr;
}
