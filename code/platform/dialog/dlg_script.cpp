// The script's answers, and the Cancel answers for nobody, given whenever the program
// waits with nothing queued. A GLib timeout looks every 20 ms; the message layer runs
// GLib's main context while it waits, so the look comes exactly when the program idles.
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dialog/dlg_model.h"

namespace {

struct Step {
    bool box = false;
    std::string dialog;
    int id = 0;  // control, or the box's answer
    int line = 0;
};

std::vector<Step> g_steps;
size_t g_next = 0;
bool g_active = false;          // a script was given or nobody is there to answer
bool g_answerForNobody = false;  // Cancel answers once the script (if any) is done
guint g_timer = 0;
gint64 g_waitingSince = 0;
size_t g_waitingFor = static_cast<size_t>(-1);

constexpr gint64 kPatience = 10 * G_USEC_PER_SEC;

int boxAnswer(const std::string& word) {
    static const struct {
        const char* name;
        int id;
    } names[] = {{"OK", IDOK},       {"CANCEL", IDCANCEL}, {"ABORT", IDABORT}, {"RETRY", IDRETRY},
                 {"IGNORE", IDIGNORE}, {"YES", IDYES},     {"NO", IDNO}};
    for (auto& n : names)
        if (!strcasecmp(word.c_str(), n.name)) return n.id;
    char* end = nullptr;
    long v = strtol(word.c_str(), &end, 10);
    return end && !*end && v > 0 && v < 100 ? static_cast<int>(v) : 0;
}

bool load(const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) {
        fprintf(stderr, "dialog: cannot read the script %s\n", path);
        return false;
    }
    char line[512];
    int number = 0;
    while (fgets(line, sizeof line, f)) {
        number++;
        if (char* hash = strchr(line, '#')) *hash = 0;
        char a[128], b[128], extra[8];
        const int n = sscanf(line, "%127s %127s %7s", a, b, extra);
        if (n <= 0) continue;
        Step s;
        s.line = number;
        if (n == 2 && !strcasecmp(a, "box")) {
            s.box = true;
            s.id = boxAnswer(b);
        } else if (n == 2) {
            s.dialog = a;
            char* end = nullptr;
            long v = strtol(b, &end, 10);
            s.id = end && !*end && v >= 0 && v <= 0xFFFF ? static_cast<int>(v) : -1;
        }
        if (n != 2 || s.id <= 0) {
            fprintf(stderr, "dialog: %s(%d): a step is \"NAME ID\" or \"box ANSWER\"\n", path, number);
            g_steps.clear();
            fclose(f);
            return false;
        }
        g_steps.push_back(s);
    }
    fclose(f);
    return true;
}

// The dialog of that name that can take a press now: the innermost modal one when a
// modal wait runs, else the latest modeless one.
DlgDialog* openNamed(const std::string& name) {
    const auto& open = dlg_OpenDialogs();
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        if ((*it)->name == name && (*it)->shown && !(*it)->ended) return *it;
    return nullptr;
}

DlgDialog* latestModeless() {
    const auto& open = dlg_OpenDialogs();
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (!(*it)->modal && (*it)->shown) return *it;
    return nullptr;
}

// The Cancel answer for whatever waits innermost.
void cancelInnermost() {
    const auto& waits = dlg_ModalWaits();
    if (!waits.empty()) {
        const DlgWait& w = waits.back();
        if (w.box) dlg_AnswerBox(w.box, dlg_BoxCancelAnswer(w.box), "nobody");
        else dlg_AnswerCancel(w.dialog);
        return;
    }
    if (DlgDialog* d = latestModeless()) dlg_AnswerCancel(d);
}

void mismatch(const Step& s, const char* why) {
    if (s.box) dlg_Note("script: line %d wants a box (%s)", s.line, why);
    else dlg_Note("script: line %d wants %s %d (%s)", s.line, s.dialog.c_str(), s.id, why);
}

// Tries the next step; true when it was taken.
bool step() {
    const Step& s = g_steps[g_next];
    const auto& waits = dlg_ModalWaits();
    const DlgWait* inner = waits.empty() ? nullptr : &waits.back();
    if (s.box) {
        if (inner && inner->box) {
            g_next++;
            dlg_AnswerBox(inner->box, s.id, "script");
            return true;
        }
        if (inner) {
            mismatch(s, "a dialog waits");
            cancelInnermost();
            return true;
        }
        return false;
    }
    if (inner && (inner->box || inner->dialog->name != s.dialog)) {
        mismatch(s, inner->box ? "a box waits" : inner->dialog->name.c_str());
        cancelInnermost();
        return true;
    }
    DlgDialog* d = inner ? inner->dialog : openNamed(s.dialog);
    if (!d) return false;
    DlgControl* c = dlg_FindControl(d, s.id);
    if (!c) {
        g_next++;
        mismatch(s, "no such control");
        cancelInnermost();
        return true;
    }
    if (!c->enabled || !c->visible) return false;
    g_next++;
    dlg_Press(c, "script");
    return true;
}

gboolean poll(gpointer) {
    // Only when the program has nothing else to do.
    if (dlg_PollPaused) return G_SOURCE_CONTINUE;
    if (GetQueueStatus(QS_ALLINPUT) >> 16) return G_SOURCE_CONTINUE;
    if (dlg_ModalWaits().empty() && !latestModeless()) return G_SOURCE_CONTINUE;
    if (g_next < g_steps.size()) {
        if (step()) {
            g_waitingFor = static_cast<size_t>(-1);
            return G_SOURCE_CONTINUE;
        }
        const gint64 now = g_get_monotonic_time();
        if (g_waitingFor != g_next) {
            g_waitingFor = g_next;
            g_waitingSince = now;
        } else if (now - g_waitingSince > kPatience) {
            mismatch(g_steps[g_next], "never came");
            g_next++;
            g_waitingFor = static_cast<size_t>(-1);
            cancelInnermost();
        }
        return G_SOURCE_CONTINUE;
    }
    if (g_answerForNobody) cancelInnermost();
    return G_SOURCE_CONTINUE;
}

}  // namespace

bool dlg_PollPaused = false;

void dlg_ScriptStart(const char* path, bool headless) {
    g_steps.clear();
    g_next = 0;
    g_waitingFor = static_cast<size_t>(-1);
    const bool loaded = path && load(path);
    // A script that cannot be read answers nothing: Cancel, as if nobody were there.
    g_answerForNobody = headless || path;
    g_active = loaded || g_answerForNobody;
    if (g_active && !g_timer) g_timer = g_timeout_add(20, poll, nullptr);
}

void dlg_ScriptStop() {
    if (g_timer) g_source_remove(g_timer);
    g_timer = 0;
    g_active = false;
    g_steps.clear();
    g_next = 0;
}
