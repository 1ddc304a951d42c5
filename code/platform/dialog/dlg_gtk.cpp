// The GTK 3 back end: each dialog a window of fixed layout, each control a widget.
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dialog/dlg_model.h"

namespace {

// Per-dialog state, made in createDialog and deleted in destroyDialog. The dialog's window field
// points to it; a null there means the dialog has no GTK window, so the operations below test for
// it before touching a widget.
struct GtkDialogRec {
    GtkWidget* window = nullptr;
    GtkWidget* fixed = nullptr;
};

// Per-control state, hung on the control's widget field. For a label, picture or animation, outer
// and inner are the same widget; an edit box has a scrolled window outside and a text view inside;
// the button kinds, frames and progress bars leave inner null.
struct GtkControlRec {
    GtkWidget* outer = nullptr;  // what sits in the layout
    GtkWidget* inner = nullptr;  // the label, text view or image inside it
    GtkWidget* none = nullptr;   // a radio group's hidden member: "nothing chosen"
    // Each entry holds one reference, given back in dropFrames.
    std::vector<GdkPixbuf*> frames;
    // Milliseconds between frames; loadFrames keeps it within 10 to 10000.
    int interval = 100;
    // Index into frames. It survives a stop, so playing again goes on from the same picture, and
    // goes back to 0 when the frames are dropped.
    int frame = 0;
    // GLib source id of the running animation timer; 0 means none is running, so it has to be
    // cleared whenever the source is removed.
    guint timer = 0;
    bool quiet = false;  // the core is setting the widget: no click
};

// The model keeps these records as untyped pointers; the two overloads give them back their type
// and pass a null through.
GtkDialogRec* rec(DlgDialog* d) { return static_cast<GtkDialogRec*>(d->window); }
GtkControlRec* rec(DlgControl* c) { return static_cast<GtkControlRec*>(c->widget); }

// Windows-1252 texts to the toolkit's UTF-8; '&' marks a mnemonic there ("&&" is '&').
std::string utf8(const std::string& text, bool mnemonic) {
    // With mnemonic set, "&Save" becomes "_Save" and "my_file" becomes "my__file", since GTK would
    // read a single underscore as a mnemonic too. Without it, "&Save" becomes "Save" and
    // underscores stay as they are. "A && B" gives "A & B" either way.
    std::string plain;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                plain += '&';
                i++;
            } else if (mnemonic) {
                plain += '_';
            }
            continue;
        }
        if (mnemonic && text[i] == '_') plain += '_';
        plain += text[i];
    }
    gsize n = 0;
    gchar* u = g_convert(plain.c_str(), -1, "UTF-8", "WINDOWS-1252", nullptr, &n, nullptr);
    // g_convert returns null on failure; the text then goes out with its markers handled but its
    // bytes unconverted. g_free accepts that null.
    std::string out = u ? u : plain;
    g_free(u);
    return out;
}

// Decodes a PNG held in memory. The caller owns the reference it gets back; a null resource or
// data that doesn't decode gives null.
GdkPixbuf* loadPng(const PlResource* r) {
    if (!r) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    GdkPixbuf* pix = nullptr;
    if (gdk_pixbuf_loader_write(loader, r->data, r->size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
        pix = gdk_pixbuf_loader_get_pixbuf(loader);
        // The loader owns the pixbuf it hands out, so without a reference of our own the picture
        // would go with the loader below.
        if (pix) g_object_ref(pix);
    } else {
        // A loader has to be closed before its last reference is dropped, also when the write
        // failed.
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pix;
}

// Stops the timer before the frames go, because nextFrame indexes them. The image widget keeps its
// own reference to the picture it shows, so that one stays on screen until the image is set or
// cleared.
void dropFrames(GtkControlRec* r) {
    if (r->timer) g_source_remove(r->timer);
    r->timer = 0;
    for (GdkPixbuf* p : r->frames) g_object_unref(p);
    r->frames.clear();
    r->frame = 0;
}

// Cuts a horizontal strip into frames of equal width. The frame count and interval come from text
// entries in the PNG itself. If the strip can't be loaded, the list stays empty, which applyState
// shows as a cleared image.
void loadFrames(GtkControlRec* r, int id) {
    dropFrames(r);
    GdkPixbuf* strip = loadPng(pl_FindResource("STRIP", id));
    if (!strip) return;
    const char* n = gdk_pixbuf_get_option(strip, "tEXt::Frames");
    const char* ms = gdk_pixbuf_get_option(strip, "tEXt::Interval");
    const int w = gdk_pixbuf_get_width(strip), h = gdk_pixbuf_get_height(strip);
    int frames = n ? atoi(n) : 1;
    // A missing, unreadable or impossible count makes the whole strip one frame. More frames than
    // pixels would give a frame width of 0.
    if (frames < 1 || frames > w) frames = 1;
    r->interval = ms ? atoi(ms) : 100;
    if (r->interval < 10 || r->interval > 10000) r->interval = 100;
    // A strip 96 wide with 4 frames gives 24 each, at x 0, 24, 48 and 72. With 100 wide and 3
    // frames the width is 33, and the last column is not shown.
    const int fw = w / frames;
    // The sub-pixbufs share the strip's pixels and each keeps a reference to it, so the strip can
    // be released after the loop without copying.
    for (int i = 0; i < frames; i++) r->frames.push_back(gdk_pixbuf_new_subpixbuf(strip, i * fw, 0, fw, h));
    g_object_unref(strip);
}

// Timer callback: moves to the next frame and wraps around, so with 4 frames index 3 is followed
// by 0. It keeps its source alive in every case; stopping is left to applyState and dropFrames,
// which clear the stored id as well.
gboolean nextFrame(gpointer data) {
    GtkControlRec* r = static_cast<GtkControlRec*>(data);
    if (r->frames.empty()) return G_SOURCE_CONTINUE;
    r->frame = (r->frame + 1) % static_cast<int>(r->frames.size());
    gtk_image_set_from_pixbuf(GTK_IMAGE(r->inner), r->frames[r->frame]);
    return G_SOURCE_CONTINUE;
}

void onClicked(GtkButton*, gpointer data) {
    DlgControl* c = static_cast<DlgControl*>(data);
    // GTK emits "clicked" and "toggled" for changes made by code too, so without the quiet test
    // the model's own updates would come back as presses by a person.
    if (!rec(c)->quiet) dlg_Press(c, "person");
}

void onToggled(GtkToggleButton* b, gpointer data) {
    DlgControl* c = static_cast<DlgControl*>(data);
    if (rec(c)->quiet) return;
    // A radio button reports the one left too; only the one chosen is a click.
    if (c->kind == DLGK_RADIO && !gtk_toggle_button_get_active(b)) return;
    dlg_Press(c, "person");
}

// Returning TRUE stops GTK from destroying the window by itself. The request goes to the core, and
// the widgets stay until destroyDialog is called.
gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    dlg_UserClose(static_cast<DlgDialog*>(data));
    return TRUE;
}

// Copies the model's state of one control to its widget. createDialog uses it for the first fill
// and controlChanged for later changes, so it has to give the right result when called again with
// nothing changed. A control without a record or widget is skipped.
void applyState(DlgControl* c) {
    GtkControlRec* r = rec(c);
    if (!r || !r->outer) return;
    // The flag covers this control alone. Checking a radio button also unchecks a neighbour whose
    // flag is off; onToggled drops that signal because the neighbour is no longer active.
    r->quiet = true;
    gtk_widget_set_sensitive(r->outer, c->enabled);
    gtk_widget_set_visible(r->outer, c->visible);
    switch (c->kind) {
        case DLGK_TEXT:
            gtk_label_set_text(GTK_LABEL(r->inner), utf8(c->text, false).c_str());
            break;
        case DLGK_BUTTON:
        case DLGK_RADIO:
        case DLGK_CHECK:
            gtk_button_set_label(GTK_BUTTON(r->outer), utf8(c->text, true).c_str());
            // The label is looked up after the text is set, because setting it can build a new
            // label child; weight and wrapping are therefore applied again each time.
            if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(r->outer)); label && GTK_IS_LABEL(label)) {
                PangoAttrList* attrs = pango_attr_list_new();
                if (c->bold) pango_attr_list_insert(attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
                gtk_label_set_attributes(GTK_LABEL(label), attrs);
                pango_attr_list_unref(attrs);
                if (c->style & BS_MULTILINE) gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
            }
            if (c->kind != DLGK_BUTTON) {
                GtkToggleButton* t = GTK_TOGGLE_BUTTON(r->outer);
                // An unchecked radio button hands the group to its hidden member only while
                // it holds it, so that it never takes the mark from a checked neighbour.
                if (c->check) gtk_toggle_button_set_active(t, TRUE);
                else if (!r->none) gtk_toggle_button_set_active(t, FALSE);
                else if (gtk_toggle_button_get_active(t)) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(r->none), TRUE);
            }
            break;
        case DLGK_GROUP:
            // The temporary string lives until the end of the full expression, so its pointer is
            // still valid during the call. A null label leaves the frame without a heading, where
            // an empty string would still be a label.
            gtk_frame_set_label(GTK_FRAME(r->outer), c->text.empty() ? nullptr : utf8(c->text, false).c_str());
            break;
        case DLGK_EDIT: {
            GtkTextBuffer* buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(r->inner));
            const std::string t = utf8(c->text, false);
            gtk_text_buffer_set_text(buf, t.c_str(), -1);
            break;
        }
        case DLGK_PROGRESS: {
            // An empty or reversed range would divide by zero or turn the sign; a span of 1 avoids
            // both. With low 0, high 200 and pos 50 the fraction is 0.25.
            const double span = c->high > c->low ? c->high - c->low : 1;
            gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(r->outer), (c->pos - c->low) / span);
            break;
        }
        case DLGK_ANIMATION: {
            const int want = c->resource;
            const bool have = !r->frames.empty();
            // A resource of 0 means no animation. Dropping the frames also stops the timer, and
            // the empty list keeps the test below from starting another.
            if (!want && have) dropFrames(r);
            if (want && !have) loadFrames(r, want);
            if (r->frames.empty()) gtk_image_clear(GTK_IMAGE(r->inner));
            else gtk_image_set_from_pixbuf(GTK_IMAGE(r->inner), r->frames[r->frame]);
            // A single frame needs no timer. The interval is read when the timer starts, and the
            // record itself is the callback's data, so dropFrames has to run before the record is
            // deleted.
            if (c->playing && !r->timer && r->frames.size() > 1) r->timer = g_timeout_add(r->interval, nextFrame, r);
            if (!c->playing && r->timer) {
                g_source_remove(r->timer);
                r->timer = 0;
            }
            break;
        }
        default:
            break;
    }
    r->quiet = false;
}

// Builds the window and its controls but leaves the window hidden; showDialog brings it up.
// Controls are placed at the model's coordinates in list order, and the signal handlers keep raw
// pointers to the dialog and its controls, which must outlive the widgets.
void createDialog(DlgDialog* d) {
    GtkDialogRec* dr = new GtkDialogRec;
    d->window = dr;
    dr->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(dr->window);
    gtk_window_set_title(win, utf8(d->title, false).c_str());
    gtk_window_set_resizable(win, FALSE);
    gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    gtk_widget_set_size_request(dr->window, d->w, d->h);
    gtk_style_context_add_class(gtk_widget_get_style_context(dr->window), "pl-dialog");
    // The owner is known by its handle, so its window is looked up among the open dialogs. With no
    // match the window gets no transient parent.
    for (DlgDialog* o : dlg_OpenDialogs())
        if (o->hwnd == d->owner && o->window) gtk_window_set_transient_for(win, GTK_WINDOW(rec(o)->window));
    if (d->modal) gtk_window_set_modal(win, TRUE);
    g_signal_connect(dr->window, "delete-event", G_CALLBACK(onDelete), d);
    dr->fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(dr->window), dr->fixed);
    GSList* group = nullptr;
    GtkWidget* groupNone = nullptr;
    for (auto& cp : d->controls) {
        DlgControl* c = cp.get();
        GtkControlRec* r = new GtkControlRec;
        c->widget = r;
        // Radio buttons group by position: any other kind of control ends the run, and WS_GROUP on
        // a radio button starts a new one. In the order radio, radio, text, radio, the first two
        // exclude each other and the last stands alone.
        if (c->kind != DLGK_RADIO || (c->style & WS_GROUP)) {
            group = nullptr;
            groupNone = nullptr;
        }
        switch (c->kind) {
            case DLGK_TEXT: {
                r->inner = gtk_label_new(nullptr);
                gtk_label_set_line_wrap(GTK_LABEL(r->inner), TRUE);
                // The alignment is a number in the low bits of the style, not a set of flags, so
                // it is masked out and compared whole.
                const DWORD align = c->style & SS_TYPEMASK;
                gtk_label_set_xalign(GTK_LABEL(r->inner), align == SS_CENTER ? 0.5f : align == SS_RIGHT ? 1.0f : 0.0f);
                gtk_label_set_yalign(GTK_LABEL(r->inner), 0.0f);
                gtk_label_set_justify(GTK_LABEL(r->inner), align == SS_CENTER ? GTK_JUSTIFY_CENTER : GTK_JUSTIFY_LEFT);
                // Keeps the label from asking for the width of its unwrapped text, so that the
                // size requested below governs where lines break.
                gtk_label_set_max_width_chars(GTK_LABEL(r->inner), 1);
                r->outer = r->inner;
                break;
            }
            case DLGK_PICTURE: {
                GdkPixbuf* pix = loadPng(pl_FindResource("BITMAP", c->resource));
                r->inner = pix ? gtk_image_new_from_pixbuf(pix) : gtk_image_new();
                // The image holds its own reference by now. If the resource is missing, an empty
                // image still takes the control's place.
                if (pix) g_object_unref(pix);
                gtk_widget_set_halign(r->inner, GTK_ALIGN_START);
                gtk_widget_set_valign(r->inner, GTK_ALIGN_START);
                r->outer = r->inner;
                break;
            }
            case DLGK_BLACK: {
                r->outer = gtk_event_box_new();
                GtkCssProvider* css = gtk_css_provider_new();
                gtk_css_provider_load_from_data(css, "* { background-color: #000000; }", -1, nullptr);
                // The provider is added to this widget's own style context, so the catch-all
                // selector blackens nothing else in the dialog.
                gtk_style_context_add_provider(gtk_widget_get_style_context(r->outer), GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
                g_object_unref(css);
                break;
            }
            case DLGK_BUTTON:
                r->outer = gtk_button_new_with_mnemonic(utf8(c->text, true).c_str());
                if (c->defaultButton) gtk_style_context_add_class(gtk_widget_get_style_context(r->outer), "suggested-action");
                g_signal_connect(r->outer, "clicked", G_CALLBACK(onClicked), c);
                break;
            case DLGK_RADIO:
                if (!group) {
                    // GTK keeps one member of a group chosen; this hidden one stands for none.
                    groupNone = gtk_radio_button_new(nullptr);
                    // The hidden button never goes into a container that would take over its
                    // floating reference, so it is claimed here and released in destroyDialog.
                    // Made without a group, it starts out chosen, and so the group begins with
                    // nothing marked.
                    g_object_ref_sink(groupNone);
                    group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(groupNone));
                }
                r->outer = gtk_radio_button_new_with_mnemonic(group, utf8(c->text, true).c_str());
                // Adding a member changes the head of GTK's list, so the list is fetched again
                // before the next button joins.
                group = gtk_radio_button_get_group(GTK_RADIO_BUTTON(r->outer));
                r->none = groupNone;
                g_signal_connect(r->outer, "toggled", G_CALLBACK(onToggled), c);
                break;
            case DLGK_CHECK:
                r->outer = gtk_check_button_new_with_mnemonic(utf8(c->text, true).c_str());
                g_signal_connect(r->outer, "toggled", G_CALLBACK(onToggled), c);
                break;
            case DLGK_GROUP:
                r->outer = gtk_frame_new(nullptr);
                break;
            case DLGK_EDIT: {
                r->outer = gtk_scrolled_window_new(nullptr, nullptr);
                gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(r->outer), GTK_POLICY_NEVER,
                                               (c->style & WS_VSCROLL) ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER);
                gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(r->outer), GTK_SHADOW_IN);
                r->inner = gtk_text_view_new();
                gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(r->inner), (c->style & ES_MULTILINE) ? GTK_WRAP_WORD : GTK_WRAP_NONE);
                const bool ro = (c->style & ES_READONLY) != 0;
                gtk_text_view_set_editable(GTK_TEXT_VIEW(r->inner), !ro);
                gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(r->inner), !ro);
                gtk_container_add(GTK_CONTAINER(r->outer), r->inner);
                // applyState shows the outer widget only, so the text view has to be shown by
                // itself.
                gtk_widget_show(r->inner);
                break;
            }
            case DLGK_PROGRESS:
                r->outer = gtk_progress_bar_new();
                gtk_widget_set_valign(r->outer, GTK_ALIGN_CENTER);
                break;
            case DLGK_ANIMATION:
                r->inner = gtk_image_new();
                if (!(c->style & ACS_CENTER)) {
                    gtk_widget_set_halign(r->inner, GTK_ALIGN_START);
                    gtk_widget_set_valign(r->inner, GTK_ALIGN_START);
                }
                r->outer = r->inner;
                break;
        }
        gtk_widget_set_size_request(r->outer, c->w, c->h);
        gtk_fixed_put(GTK_FIXED(dr->fixed), r->outer, c->x, c->y);
        // Runs after the handlers are connected, which is why applyState needs its quiet flag even
        // during creation.
        applyState(c);
    }
    gtk_widget_show(dr->fixed);
}

// Frees the records, the hidden radio members and then the window, whose destruction takes the
// child widgets with it. A dialog without a record is left alone, so a second call does nothing.
void destroyDialog(DlgDialog* d) {
    GtkDialogRec* dr = rec(d);
    if (!dr) return;
    for (auto& c : d->controls) {
        GtkControlRec* r = rec(c.get());
        if (!r) continue;
        // Has to come before the record is deleted, as a timer still running would call nextFrame
        // with a dangling pointer.
        dropFrames(r);
        if (r->none && !gtk_widget_get_parent(r->none)) {
            // Several members share the hidden one; the last to go frees it.
            bool shared = false;
            for (auto& o : d->controls)
                if (o.get() != c.get() && o->widget && rec(o.get())->none == r->none) shared = true;
            if (!shared) g_object_unref(r->none);
        }
        delete r;
        c->widget = nullptr;
    }
    gtk_widget_destroy(dr->window);
    delete dr;
    d->window = nullptr;
}

void showDialog(DlgDialog* d) {
    GtkDialogRec* dr = rec(d);
    if (!dr) return;
    // Presenting shows a hidden window and raises one that is already visible.
    if (d->shown) gtk_window_present(GTK_WINDOW(dr->window));
    else gtk_widget_hide(dr->window);
}

void titleChanged(DlgDialog* d) {
    if (GtkDialogRec* dr = rec(d)) gtk_window_set_title(GTK_WINDOW(dr->window), utf8(d->title, false).c_str());
}

void moved(DlgDialog* d) {
    if (GtkDialogRec* dr = rec(d)) gtk_window_move(GTK_WINDOW(dr->window), d->x, d->y);
}

void raise(DlgDialog* d) {
    // A hidden dialog is skipped, because presenting it would make it appear.
    if (GtkDialogRec* dr = rec(d))
        if (d->shown) gtk_window_present(GTK_WINDOW(dr->window));
}

void controlChanged(DlgControl* c) { applyState(c); }

// Buttons answer with their positive ids, while GTK's own responses, such as the one for closing
// the window, are negative; the sign tells a pressed button from a dismissal.
void onBoxResponse(GtkDialog*, gint response, gpointer data) {
    DlgBox* b = static_cast<DlgBox*>(data);
    if (response > 0) dlg_AnswerBox(b, response, "person");
    else if (dlg_BoxCancelAnswer(b) == IDCANCEL || (b->type & 0xF) == MB_OK) dlg_AnswerBox(b, dlg_BoxCancelAnswer(b), "person");
}

void showBox(DlgBox* b) {
    GtkMessageType kind = GTK_MESSAGE_OTHER;
    // The icon is a number in bits 4 to 7, not a set of flags: the warning value, 0x30, contains
    // the bits of both error and question. Hence the comparison of whole values.
    switch (b->type & 0xF0) {
        case MB_ICONERROR: kind = GTK_MESSAGE_ERROR; break;
        case MB_ICONQUESTION: kind = GTK_MESSAGE_QUESTION; break;
        case MB_ICONWARNING: kind = GTK_MESSAGE_WARNING; break;
        case MB_ICONINFORMATION: kind = GTK_MESSAGE_INFO; break;
        default: break;
    }
    GtkWindow* parent = nullptr;
    // A hidden owner doesn't serve as parent; the box is then centred on the screen instead.
    for (DlgDialog* o : dlg_OpenDialogs())
        if (o->hwnd == b->owner && o->window && o->shown) parent = GTK_WINDOW(rec(o)->window);
    // The text goes in through "%s" so that a percent sign in it isn't read as a format.
    GtkWidget* w = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, kind, GTK_BUTTONS_NONE, "%s",
                                          utf8(b->text, false).c_str());
    gtk_window_set_title(GTK_WINDOW(w), utf8(b->caption, false).c_str());
    // Rows are indexed directly by the low four bits of the type, so their order must follow the
    // values MB_OK (0) to MB_RETRYCANCEL (5). Unused ids are zero, which ends the button loop.
    static const struct {
        UINT type;
        int ids[3];
        const char* labels[3];
    } sets[] = {
        {MB_OK, {IDOK}, {"OK"}},
        {MB_OKCANCEL, {IDOK, IDCANCEL}, {"OK", "Cancel"}},
        {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, {"_Abort", "_Retry", "_Ignore"}},
        {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, {"_Yes", "_No", "Cancel"}},
        {MB_YESNO, {IDYES, IDNO}, {"_Yes", "_No"}},
        {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, {"_Retry", "Cancel"}},
    };
    const UINT set = (b->type & 0xF) <= MB_RETRYCANCEL ? (b->type & 0xF) : MB_OK;
    // The default button's index is in bits 8 to 11. Type 0x104 picks row 4, Yes and No, with
    // index 1, so No is the default. An index beyond the row's buttons sets no default.
    const int def = static_cast<int>((b->type >> 8) & 0xF);
    for (int i = 0; i < 3 && sets[set].ids[i]; i++) {
        gtk_dialog_add_button(GTK_DIALOG(w), sets[set].labels[i], sets[set].ids[i]);
        if (i == def) gtk_dialog_set_default_response(GTK_DIALOG(w), sets[set].ids[i]);
    }
    gtk_window_set_position(GTK_WINDOW(w), parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    if (b->type & (MB_TOPMOST | MB_SYSTEMMODAL | MB_SETFOREGROUND)) gtk_window_set_keep_above(GTK_WINDOW(w), TRUE);
    g_signal_connect(w, "response", G_CALLBACK(onBoxResponse), b);
    b->window = w;
    gtk_window_present(GTK_WINDOW(w));
}

// Clearing the pointer makes a repeated call harmless.
void closeBox(DlgBox* b) {
    if (b->window) gtk_widget_destroy(static_cast<GtkWidget*>(b->window));
    b->window = nullptr;
}

// Leaves both outputs untouched when there is no display, no monitor or an empty geometry, so the
// caller must set fallback values first.
void screenSize(int* w, int* h) {
    GdkDisplay* disp = gdk_display_get_default();
    GdkMonitor* mon = disp ? gdk_display_get_primary_monitor(disp) : nullptr;
    // Some displays name no primary monitor; the first one is used then.
    if (!mon && disp) mon = gdk_display_get_monitor(disp, 0);
    if (!mon) return;
    GdkRectangle r;
    gdk_monitor_get_geometry(mon, &r);
    if (r.width > 0 && r.height > 0) {
        *w = r.width;
        *h = r.height;
    }
}

// Draws the dialog into an image and writes it to path as a PNG. It returns false for a hidden
// dialog, one that was never laid out, or a failed write.
bool capture(DlgDialog* d, const char* path) {
    GtkDialogRec* dr = rec(d);
    if (!dr || !gtk_widget_get_visible(dr->window)) return false;
    // Lets the toolkit map and lay out the window, the script looking away meanwhile. The
    // looks are counted: the message queue's own source keeps the context busy while
    // messages wait.
    dlg_PollPaused = true;
    // At most 100 rounds with 5 ms of sleep each, about half a second of waiting besides the
    // events handled; the loop ends early once the window is mapped.
    for (int i = 0; i < 100; i++) {
        for (int k = 0; k < 50 && g_main_context_pending(nullptr); k++) g_main_context_iteration(nullptr, FALSE);
        if (gtk_widget_get_mapped(dr->window)) break;
        g_usleep(5000);
    }
    dlg_PollPaused = false;
    // Carries out a pending layout now, so that the allocation read next is current.
    gtk_container_check_resize(GTK_CONTAINER(dr->window));
    GtkAllocation a;
    gtk_widget_get_allocation(dr->window, &a);
    // GTK gives a widget that has not been laid out a size of 1 by 1.
    if (a.width < 2 || a.height < 2) return false;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, a.width, a.height);
    cairo_t* cr = cairo_create(s);
    // The widgets paint into our surface rather than being copied from the screen, so windows
    // lying on top don't show in the picture.
    gtk_widget_draw(dr->window, cr);
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(s, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

// The entries are matched by position, so their order must follow the members of DlgBackend.
const DlgBackend kGtk = {
    "gtk", createDialog, destroyDialog, showDialog, titleChanged, moved, raise, controlChanged, showBox, closeBox,
    screenSize, capture,
};

}  // namespace

// Returns the static table above, which the caller must not free, or null when GTK can't be used
// here. GTK has to be initialised before the settings and the screen are asked for.
const DlgBackend* dlg_GtkBackend() {
    const char* x = getenv("DISPLAY");
    const char* wl = getenv("WAYLAND_DISPLAY");
    // One display variable with a value is enough; an empty one counts as unset.
    if ((!x || !*x) && (!wl || !*wl)) return nullptr;
    // Unlike gtk_init, this reports failure instead of ending the program.
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    // A state change shows at once, not through the theme's fades (a capture sees it too).
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    GtkCssProvider* css = gtk_css_provider_new();
    // The dialogs' 8-point face; a sans face stands in for MS Sans Serif.
    gtk_css_provider_load_from_data(css,
                                    ".pl-dialog, .pl-dialog * { font-family: \"Liberation Sans\", Sans; font-size: 8pt; }"
                                    ".pl-dialog button { padding: 0 4px; min-height: 0; }"
                                    ".pl-dialog progressbar trough, .pl-dialog progressbar progress { min-height: 10px; }",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen keeps its own reference to the provider, so the styles stay in force.
    g_object_unref(css);
    return &kGtk;
}
