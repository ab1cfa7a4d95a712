// The window view of the dialog model on GTK 3: each dialog of the model
// becomes a window whose controls stand where its template puts them
// (dialog units converted with the font's metrics; DejaVu Sans stands in
// for the templates' Tahoma). Every key and every click goes to the model,
// and the window shows what the model then holds. Without a display no
// dialog can be shown: the modal run answers -1.
//
// With VB_DIALOG_LAYOUT set to a file path, the view writes there, once a
// dialog is on screen, where the dialog and each control landed (screen
// pixels): "window <X window id> <x> <y>", "dialog <template id> <x> <y>
// <base width> <base height>" and "control <id> <kind> <x> <y> <w> <h>"
// lines, for checks of the layout.
#include "platform/dialog/dialog_view.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vbdlg;

// FontOf measures with this family and the style rule in Build draws with it; the two must agree,
// or texts would not fit the sizes worked out from the measurements.
constexpr const char* kFontFamily = "DejaVu Sans";

// Valid UTF-8 passes through unchanged; anything else is read as ISO-8859-1, so a lone byte 0xE9
// becomes the two bytes C3 A9. A failed conversion gives an empty string.
std::string Utf8(std::string_view text)
{
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::string(text);
    gsize written = 0;
    gchar* converted =
        g_convert(text.data(), static_cast<gssize>(text.size()), "UTF-8", "ISO-8859-1", nullptr, &written, nullptr);
    std::string out = converted != nullptr ? std::string(converted, written) : std::string();
    g_free(converted);
    return out;
}

// Only the point size is taken from the spec, with 8 in place of zero or a negative size. Pango
// counts sizes in units of 1/PANGO_SCALE point. The caller frees the result with
// pango_font_description_free.
PangoFontDescription* FontOf(const FontSpec& font)
{
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, kFontFamily);
    pango_font_description_set_size(desc, (font.pointSize > 0 ? font.pointSize : 8) * PANGO_SCALE);
    return desc;
}

// Copies the columns x0 to x0 + width - 1 of the bitmap, at full height, into a new pixbuf that
// the caller must unref. Columns beyond the bitmap's right edge come out white. With whiteIsClear,
// pure white pixels become transparent.
GdkPixbuf* PixbufOf(const Bitmap& b, int x0, int width, bool whiteIsClear)
{
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, b.height);
    const int stride = gdk_pixbuf_get_rowstride(p);
    guchar* pixels = gdk_pixbuf_get_pixels(p);
    for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t c = (x0 + x < b.width) ? b.At(x0 + x, y) : 0xFFFFFF;
            // Rows are addressed by the stride, since GdkPixbuf may pad a row beyond its width * 4
            // bytes.
            guchar* o = pixels + y * stride + x * 4;
            o[0] = static_cast<guchar>(c >> 16);
            o[1] = static_cast<guchar>(c >> 8);
            o[2] = static_cast<guchar>(c);
            o[3] = whiteIsClear && c == 0xFFFFFF ? 0 : 255;
        }
    }
    return p;
}

struct Session;

// Ties one control of the model to its widget and remembers what the widget shows, so that
// SyncControl rewrites only what changed. Signal handlers get its address as their data, so it
// must not move while the widget lives; Session therefore holds each one through a unique_ptr.
struct ControlWidget {
    Session* session = nullptr;
    std::size_t index = 0;
    GtkWidget* widget = nullptr;
    GtkWidget* image = nullptr;     // bitmap buttons
    GtkListStore* store = nullptr;  // combos
    std::vector<ComboItem> shownItems;
    // Starts as an inverted range, which no model range with min <= max can equal, so the first
    // sync always sets up the slider.
    int shownMin = 1, shownMax = 0;
    // Compared by address only: new pixels in the same Bitmap object would not be noticed.
    const Bitmap* shownBitmap = nullptr;
    bool pressed = false;
};

// The state of one modal run. It lives on the stack of RunModal, and the window's signal handlers
// and the posted actions point to it. The surface belongs to the caller.
struct Session {
    DialogSurface* surface = nullptr;
    GtkWidget* window = nullptr;
    GtkWidget* fixed = nullptr;
    std::vector<std::unique_ptr<ControlWidget>> controls;
    // Item pictures already cut, keyed by the strip and the index within it. The map owns one
    // reference to each.
    std::map<std::pair<const Bitmap*, int>, GdkPixbuf*> images;
    GMainLoop* loop = nullptr;
    BaseUnits units;
    // True while Sync writes to the widgets; handlers that test it then ignore the signals those
    // writes raise, which would otherwise go back to the model as user actions.
    bool syncing = false;
    bool reported = false;
    // Drops the session's own references to pixbufs and list stores. The combos and stores hold
    // references of their own, and the widgets go with the window that RunModal destroys.
    ~Session()
    {
        for (auto& [key, pixbuf] : images) g_object_unref(pixbuf);
        for (auto& c : controls)
            if (c->store != nullptr) g_object_unref(c->store);
    }
};

class GtkDialogView final : public DialogView {
public:
    int RunModal(DialogSurface& dialog) override;
    int MessageBox(DialogSurface* owner, std::string_view text, std::string_view caption, unsigned type) override;
    BaseUnits Units(const FontSpec& font) override;
    int TextWidth(const FontSpec& font, std::string_view text) override;
    // Nothing to do: after each posted action that leaves the dialog open, AfterEvent brings the
    // whole window up to date.
    void Repaint(DialogSurface&, bool) override {}
    // The view is a static object, so there is nothing to free.
    void Release() override {}

private:
    bool Ready();
    void Build(Session& s);
    // -1 until GTK start-up has been tried, then 1 for success or 0 for failure.
    int ready_ = -1;
    // The open dialogs, outermost first; the last one is the parent for the next dialog.
    std::vector<Session*> sessions_;
};

// Built on the first call and shared by all callers, who must not delete it.
GtkDialogView& TheView()
{
    static GtkDialogView view;
    return view;
}

// ---- Showing the model ---------------------------------------------------------

GdkPixbuf* ItemImage(Session& s, const ControlState& c, int image)
{
    // A picture must lie wholly inside the strip. With pictures 16 wide in a strip of 64, index 3
    // ends at 64 and is found; index 4 would end at 80 and gives no picture.
    if (c.images == nullptr || c.imageWidth <= 0 || image < 0 || (image + 1) * c.imageWidth > c.images->width)
        return nullptr;
    // A missing entry is created as null and filled at once, so each picture is cut once per
    // session. The caller gets a borrowed pointer.
    auto& slot = s.images[{c.images, image}];
    if (slot == nullptr) slot = PixbufOf(*c.images, image * c.imageWidth, c.imageWidth, true);
    return slot;
}

// Order counts, and only the text and the picture index are compared, the two things a row shows.
bool SameItems(const std::vector<ComboItem>& a, const std::vector<ComboItem>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].text != b[i].text || a[i].image != b[i].image) return false;
    return true;
}

// Brings one widget in line with its control. Most values are written only when they differ,
// because a needless write can move a cursor, rebuild a list or raise signals.
void SyncControl(Session& s, ControlWidget& w)
{
    const ControlState& c = s.surface->ControlAt(w.index);
    GtkWidget* widget = w.widget;
    if (widget == nullptr) return;
    gtk_widget_set_visible(widget, c.visible);
    gtk_widget_set_sensitive(widget, c.enabled);
    const std::string text = Utf8(c.text);
    switch (c.source->kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
        if (text != gtk_button_get_label(GTK_BUTTON(widget))) gtk_button_set_label(GTK_BUTTON(widget), text.c_str());
        break;
    case ControlKind::BitmapButton: {
        const bool focused = s.surface->FocusIndex() == static_cast<int>(w.index);
        // Disabled wins over pressed, pressed over focused. If the chosen bitmap is missing, the
        // normal one is used: a pressed button without bitmaps[1] shows bitmaps[0], even when it
        // has the focus and bitmaps[2] exists.
        const Bitmap* b = !c.enabled ? c.bitmaps[3] : w.pressed ? c.bitmaps[1] : focused ? c.bitmaps[2] : c.bitmaps[0];
        if (b == nullptr) b = c.bitmaps[0];
        if (b != nullptr && b != w.shownBitmap) {
            GdkPixbuf* p = PixbufOf(*b, 0, b->width, false);
            gtk_image_set_from_pixbuf(GTK_IMAGE(w.image), p);
            // The image widget keeps its own reference, so this one can go.
            g_object_unref(p);
            w.shownBitmap = b;
        }
        break;
    }
    case ControlKind::GroupBox: gtk_frame_set_label(GTK_FRAME(widget), text.empty() ? nullptr : text.c_str()); break;
    case ControlKind::Static:
        if (text != gtk_label_get_text(GTK_LABEL(widget))) gtk_label_set_text(GTK_LABEL(widget), text.c_str());
        break;
    case ControlKind::Edit:
        // Setting the text resets the entry's cursor, so equal text is left alone; after a change,
        // -1 puts the cursor at the end.
        if (text != gtk_entry_get_text(GTK_ENTRY(widget))) {
            gtk_entry_set_text(GTK_ENTRY(widget), text.c_str());
            gtk_editable_set_position(GTK_EDITABLE(widget), -1);
        }
        break;
    case ControlKind::Slider:
        if (c.rangeMin != w.shownMin || c.rangeMax != w.shownMax) {
            // The widget's upper bound is kept at least one above the lower, so a model range of 0
            // to 0 becomes 0 to 1.
            gtk_range_set_range(GTK_RANGE(widget), c.rangeMin, std::max(c.rangeMax, c.rangeMin + 1));
            gtk_scale_clear_marks(GTK_SCALE(widget));
            // The step is at least 1, or a tick frequency of 0 would loop for ever. A range of 0
            // to 10 with frequency 5 gets marks at 0, 5 and 10.
            for (int v = c.rangeMin; v <= c.rangeMax; v += std::max(1, c.tickFrequency))
                gtk_scale_add_mark(GTK_SCALE(widget), v, GTK_POS_BOTTOM, nullptr);
            w.shownMin = c.rangeMin;
            w.shownMax = c.rangeMax;
        }
        // The widget holds a double and the model an int, so the fraction is dropped before
        // comparing: 5.3 counts as 5 and the thumb is not moved.
        if (static_cast<int>(gtk_range_get_value(GTK_RANGE(widget))) != c.position)
            gtk_range_set_value(GTK_RANGE(widget), c.position);
        break;
    case ControlKind::DropList:
    case ControlKind::ComboBoxEx:
        // Must come before the selection below: clearing the store also loses the combo's active
        // row, which is then set again from the model.
        if (!SameItems(c.items, w.shownItems)) {
            gtk_list_store_clear(w.store);
            for (const ComboItem& item : c.items) {
                GtkTreeIter iter;
                gtk_list_store_append(w.store, &iter);
                // Column 0 is the picture and column 1 the text. The store copies the string and
                // takes its own reference to the pixbuf, so the temporary text and the borrowed
                // picture are enough here.
                gtk_list_store_set(w.store, &iter, 0, ItemImage(s, c, item.image), 1, Utf8(item.text).c_str(), -1);
            }
            w.shownItems = c.items;
        }
        if (gtk_combo_box_get_active(GTK_COMBO_BOX(widget)) != c.selection)
            gtk_combo_box_set_active(GTK_COMBO_BOX(widget), c.selection);
        break;
    // These have no content to copy; visibility and sensitivity were set above.
    case ControlKind::UpDown:
    case ControlKind::Separator: break;
    }
}

// Writes the whole model state to the window, with syncing set so that the resulting signals are
// not taken for user actions. The focus comes last, when the controls already have their new
// visibility and sensitivity.
void Sync(Session& s)
{
    s.syncing = true;
    gtk_window_set_title(GTK_WINDOW(s.window), Utf8(s.surface->Caption()).c_str());
    for (auto& w : s.controls) SyncControl(s, *w);
    const int focus = s.surface->FocusIndex();
    // A negative index means that no control has the focus. A widget that is not mapped yet is
    // passed over, as it cannot take the focus.
    if (focus >= 0) {
        GtkWidget* widget = s.controls[static_cast<std::size_t>(focus)]->widget;
        if (widget != nullptr && gtk_widget_get_can_focus(widget) && !gtk_widget_has_focus(widget) &&
            gtk_widget_get_mapped(widget))
            gtk_widget_grab_focus(widget);
    }
    s.syncing = false;
}

// Once the model has ended the dialog, only this session's loop is stopped and the window is left
// as it is; RunModal then reads the result.
void AfterEvent(Session& s)
{
    if (s.surface->Ended()) {
        g_main_loop_quit(s.loop);
        return;
    }
    Sync(s);
}

// ---- The user's actions ---------------------------------------------------------

// Each action reaches the model from an idle call of its own, not from
// inside the toolkit's event handling: a dialog that the action opens runs
// its own loop there, and the toolkit can still paint it.
struct PostedAction {
    Session* session;
    std::function<void(DialogSurface&)> action;
};

gboolean RunPosted(gpointer data)
{
    // The source is added without a destroy notify, so this pointer is what frees the record.
    std::unique_ptr<PostedAction> posted(static_cast<PostedAction*>(data));
    Session& s = *posted->session;
    // Several actions can be waiting when one of them ends the dialog; the later ones are dropped
    // here.
    if (!s.surface->Ended()) {
        // This call may last as long as a whole nested dialog, whose loop runs inside it. The sync
        // afterwards shows what that dialog changed.
        posted->action(*s.surface);
        AfterEvent(s);
    }
    // Removes the source, so each posted action runs once.
    return G_SOURCE_REMOVE;
}

void Post(Session& s, std::function<void(DialogSurface&)> action)
{
    // At this priority the action comes ahead of GTK's redraws, which a plain idle priority would
    // let go first.
    g_idle_add_full(G_PRIORITY_DEFAULT, &RunPosted, new PostedAction{&s, std::move(action)}, nullptr);
}

void OnClicked(GtkButton*, gpointer data)
{
    auto* w = static_cast<ControlWidget*>(data);
    if (w->session->syncing) return;
    const std::size_t index = w->index;
    Post(*w->session, [index](DialogSurface& d) { d.Click(index); });
}

// Changes only the picture, straight away; the model hears of the button through the clicked
// signal. Connected for bitmap buttons alone, where SyncControl reads the pressed flag.
void OnPressed(GtkButton*, gpointer data)
{
    auto* w = static_cast<ControlWidget*>(data);
    w->pressed = true;
    SyncControl(*w->session, *w);
}

void OnReleased(GtkButton*, gpointer data)
{
    auto* w = static_cast<ControlWidget*>(data);
    w->pressed = false;
    SyncControl(*w->session, *w);
}

gboolean OnFocusIn(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* w = static_cast<ControlWidget*>(data);
    // The index test is needed besides syncing: when the window becomes active again, GTK reports
    // focus on a control that the model already has as its focus.
    if (!w->session->syncing && w->session->surface->FocusIndex() != static_cast<int>(w->index)) {
        const std::size_t index = w->index;
        Post(*w->session, [index](DialogSurface& d) { d.Focus(index); });
    }
    // Lets GTK go on with its own focus handling, such as the entry's cursor.
    return FALSE;
}

void OnComboChanged(GtkComboBox* combo, gpointer data)
{
    auto* w = static_cast<ControlWidget*>(data);
    if (w->session->syncing) return;
    // The row is read now, not when the action runs, since a sync in between could set another
    // one.
    const int active = gtk_combo_box_get_active(combo);
    const std::size_t index = w->index;
    Post(*w->session, [index, active](DialogSurface& d) {
        // -1 means no active row, as after clearing the list, and is not a choice of the user.
        if (active >= 0) d.SelectItem(index, active);
    });
}

void OnPopupShown(GObject* combo, GParamSpec*, gpointer data)
{
    auto* w = static_cast<ControlWidget*>(data);
    gboolean shown = FALSE;
    g_object_get(combo, "popup-shown", &shown, nullptr);
    // The property changes on opening and on closing; only opening is passed on.
    if (!shown || w->session->syncing) return;
    const std::size_t index = w->index;
    Post(*w->session, [index](DialogSurface& d) { d.DropDown(index); });
}

void OnSliderMoved(GtkRange* range, gpointer data)
{
    auto* w = static_cast<ControlWidget*>(data);
    if (w->session->syncing) return;
    const double value = gtk_range_get_value(range);
    // Rounds to the nearest whole position, halves away from zero: 2.4 gives 2, 2.5 gives 3 and
    // -2.5 gives -3. A bare cast would cut towards zero.
    const int position = static_cast<int>(value + (value >= 0 ? 0.5 : -0.5));
    const std::size_t index = w->index;
    Post(*w->session, [index, position](DialogSurface& d) { d.Slide(index, position, kSbThumbTrack); });
}

gboolean OnUpDownPress(GtkWidget* widget, GdkEventButton* event, gpointer data)
{
    auto* w = static_cast<ControlWidget*>(data);
    const int height = gtk_widget_get_allocated_height(widget);
    // The upper half steps up and the lower half down: at a height of 20, y = 9.9 gives 1 and y =
    // 10 gives -1.
    const int delta = event->y < height / 2.0 ? 1 : -1;
    const std::size_t index = w->index;
    Post(*w->session, [index, delta](DialogSurface& d) { d.Step(index, delta); });
    return TRUE;
}

// Paints two stacked boxes, each with an arrowhead, split at half the height just as OnUpDownPress
// splits the clicks.
gboolean OnUpDownDraw(GtkWidget* widget, cairo_t* cr, gpointer)
{
    const double width = gtk_widget_get_allocated_width(widget);
    const double height = gtk_widget_get_allocated_height(widget);
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    gtk_render_background(style, cr, 0, 0, width, height);
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    // The half-pixel offsets centre the one-pixel lines on pixels, which keeps the outer edges
    // sharp.
    cairo_rectangle(cr, 0.5, 0.5, width - 1, height / 2 - 0.5);
    cairo_rectangle(cr, 0.5, height / 2, width - 1, height / 2 - 0.5);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    const double cx = width / 2;
    // The arrowheads sit around a quarter and three quarters of the height. At a height of 20 the
    // upper one has its base at 7 and its tip at 3, the lower one its base at 13 and its tip at
    // 17.
    cairo_move_to(cr, cx - 3, height / 4 + 2);
    cairo_line_to(cr, cx + 3, height / 4 + 2);
    cairo_line_to(cr, cx, height / 4 - 2);
    cairo_close_path(cr);
    cairo_move_to(cr, cx - 3, 3 * height / 4 - 2);
    cairo_line_to(cr, cx + 3, 3 * height / 4 - 2);
    cairo_line_to(cr, cx, 3 * height / 4 + 2);
    cairo_close_path(cr);
    cairo_fill(cr);
    return TRUE;
}

// A key press in the model's terms: the virtual key and the character it types, with 0 for
// whichever is absent.
struct Key {
    int virtualKey = 0;
    char32_t character = 0;
};

// Goes from the special to the general: named keys, keypad digits, the digit row by its hardware
// position, then letters and digits by character. The first match wins.
Key Translate(const GdkEventKey* e)
{
    const guint k = e->keyval;
    switch (k) {
    case GDK_KEY_Tab:
    // X reports Shift+Tab as ISO_Left_Tab. Both give the same virtual key, and OnKey passes the
    // Shift state on separately.
    case GDK_KEY_ISO_Left_Tab: return {kVkTab, 0};
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return {kVkReturn, '\r'};
    case GDK_KEY_Escape: return {kVkEscape, 0x1B};
    case GDK_KEY_BackSpace: return {kVkBack, 0};
    case GDK_KEY_space: return {kVkSpace, ' '};
    case GDK_KEY_Up: return {kVkUp, 0};
    case GDK_KEY_Down: return {kVkDown, 0};
    case GDK_KEY_Left: return {kVkLeft, 0};
    case GDK_KEY_Right: return {kVkRight, 0};
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R: return {kVkShift, 0};
    case GDK_KEY_KP_Subtract: return {kVkNumpadMinus, '-'};
    case GDK_KEY_KP_Add: return {107, '+'};
    case GDK_KEY_KP_Multiply: return {106, '*'};
    case GDK_KEY_KP_Divide: return {111, '/'};
    case GDK_KEY_KP_Decimal: return {110, '.'};
    case GDK_KEY_minus: return {kVkMinus, '-'};
    case GDK_KEY_underscore: return {kVkMinus, '_'};
    case GDK_KEY_period: return {190, '.'};
    case GDK_KEY_comma: return {188, ','};
    case GDK_KEY_slash: return {191, '/'};
    case GDK_KEY_semicolon: return {186, ';'};
    case GDK_KEY_equal: return {187, '='};
    case GDK_KEY_plus: return {187, '+'};
    case GDK_KEY_grave: return {192, '`'};
    case GDK_KEY_bracketleft: return {219, '['};
    case GDK_KEY_backslash: return {220, '\\'};
    case GDK_KEY_bracketright: return {221, ']'};
    case GDK_KEY_apostrophe: return {222, '\''};
    default: break;
    }
    // Keypad digits get virtual keys of their own, from 96 up: keypad 5 gives 101 with the
    // character '5'.
    if (k >= GDK_KEY_KP_0 && k <= GDK_KEY_KP_9)
        return {static_cast<int>(96 + (k - GDK_KEY_KP_0)), static_cast<char32_t>('0' + (k - GDK_KEY_KP_0))};
    const guint32 unicode = gdk_keyval_to_unicode(k);
    // The main keyboard's digit row keeps its virtual key with Shift held.
    const guint16 hardware = e->hardware_keycode;
    // Codes 10 to 18 stand for '1' to '9' and code 19 for '0', so code 11 gives '2' even when
    // Shift makes the character '@'. The switch has already run, so a layout with minus on this
    // row still gives kVkMinus.
    if (hardware >= 10 && hardware <= 19)
        return {hardware == 19 ? '0' : static_cast<int>('1' + (hardware - 10)), unicode};
    // A letter's virtual key is its upper-case code, while the character keeps its case: 'a' gives
    // 65 with the character 'a'.
    if (unicode >= 'a' && unicode <= 'z') return {static_cast<int>(unicode - 'a' + 'A'), unicode};
    if (unicode >= 'A' && unicode <= 'Z') return {static_cast<int>(unicode), unicode};
    if (unicode >= '0' && unicode <= '9') return {static_cast<int>(unicode), unicode};
    // Other characters, such as an accented letter, travel with virtual key 0. If there is no
    // character either, OnKey leaves the key to GTK.
    return {0, unicode};
}

// Runs before the window's own key handling. Returning TRUE keeps the key from the focused widget,
// so typing changes the model first and reaches the entry through Sync. Keys with Ctrl or Alt are
// left to GTK.
gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data)
{
    auto* s = static_cast<Session*>(data);
    if ((event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) != 0) return FALSE;
    const Key key = Translate(event);
    if (key.virtualKey == 0 && key.character == 0) return FALSE;
    // The event's state is the one before this key, so a press of Shift itself does not show in it
    // and is tested separately.
    const bool shift = (event->state & GDK_SHIFT_MASK) != 0 || key.virtualKey == kVkShift;
    Post(*s, [key, shift](DialogSurface& d) { d.KeyDown(key.virtualKey, key.character, shift); });
    return TRUE;
}

// TRUE stops GTK from destroying the window. The model decides what the close box does, and
// RunModal destroys the window after its loop.
gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    Post(*static_cast<Session*>(data), [](DialogSurface& d) { d.CloseBox(); });
    return TRUE;
}

// ---- The layout report -------------------------------------------------------------

gboolean WriteLayout(gpointer data)
{
    auto* s = static_cast<Session*>(data);
    const char* path = std::getenv("VB_DIALOG_LAYOUT");
    if (path == nullptr || *path == 0 || s->window == nullptr) return G_SOURCE_REMOVE;
    GdkWindow* gdk = gtk_widget_get_window(s->window);
    int ox = 0, oy = 0, fx = 0, fy = 0;
    // ox and oy are the window's origin on the screen, fx and fy the offset of the control area
    // inside the window. Their sum is the dialog's reported corner, and each control adds its own
    // offset to it.
    gdk_window_get_origin(gdk, &ox, &oy);
    gtk_widget_translate_coordinates(s->fixed, s->window, 0, 0, &fx, &fy);
    std::string text;
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_WINDOW(gdk)) {
        text += "window " + std::to_string(static_cast<unsigned long>(GDK_WINDOW_XID(gdk))) + " " + std::to_string(ox) +
                " " + std::to_string(oy) + "\n";
    }
#endif
    text += "dialog " + std::to_string(s->surface->Template().id) + " " + std::to_string(ox + fx) + " " +
            std::to_string(oy + fy) + " " + std::to_string(s->units.width) + " " + std::to_string(s->units.height) +
            "\n";
    for (auto& w : s->controls) {
        const ControlState& c = s->surface->ControlAt(w->index);
        // Controls that the model hides get no line.
        if (w->widget == nullptr || !gtk_widget_get_visible(w->widget)) continue;
        int x = 0, y = 0;
        gtk_widget_translate_coordinates(w->widget, s->fixed, 0, 0, &x, &y);
        GtkAllocation a;
        gtk_widget_get_allocation(w->widget, &a);
        text += "control " + std::to_string(c.source->id) + " " + std::to_string(static_cast<int>(c.source->kind)) +
                " " + std::to_string(ox + fx + x) + " " + std::to_string(oy + fy + y) + " " + std::to_string(a.width) +
                " " + std::to_string(a.height) + "\n";
    }
    // The text goes to a side file that is then renamed, so a reader waiting for the path never
    // finds a half-written report.
    const std::string temp = std::string(path) + ".part";
    if (FILE* f = std::fopen(temp.c_str(), "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
        std::rename(temp.c_str(), path);
    }
    return G_SOURCE_REMOVE;
}

gboolean OnFirstDraw(GtkWidget*, cairo_t*, gpointer data)
{
    auto* s = static_cast<Session*>(data);
    // A window is drawn many times; the flag lets only the first draw schedule the report.
    if (!s->reported) {
        s->reported = true;
        g_timeout_add(200, &WriteLayout, s);
    }
    return FALSE;
}

// ---- The view ------------------------------------------------------------------------

bool GtkDialogView::Ready()
{
    // Start-up is tried once and its outcome kept, a failure included. gtk_init_check reports a
    // missing display, where gtk_init would end the program.
    if (ready_ < 0) {
        ready_ = gtk_init_check(nullptr, nullptr) ? 1 : 0;
        if (ready_ == 1) {
            GtkCssProvider* css = gtk_css_provider_new();
            // Takes away the theme's minimum sizes and most of its padding, which could make
            // controls larger than their template rectangles. The rules apply to the whole screen,
            // but the class in the selectors confines them to the windows from Build.
            gtk_css_provider_load_from_data(css,
                                            ".vb-dialog button, .vb-dialog entry, .vb-dialog combobox button {"
                                            " min-height: 0; min-width: 0; padding: 0 2px; }"
                                            ".vb-dialog scale { min-height: 0; padding: 0; }"
                                            ".vb-dialog frame > label { margin: 0; }",
                                            -1, nullptr);
            gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                      GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            g_object_unref(css);
        }
    }
    return ready_ == 1;
}

BaseUnits GtkDialogView::Units(const FontSpec& font)
{
    if (!Ready()) return BaseUnits{};
    PangoContext* context = gdk_pango_context_get();
    PangoFontDescription* desc = FontOf(font);
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, desc);
    // The base width is the average over these 52 letters. Dividing by 26, adding 1 and halving
    // rounds it: 364 pixels give 14, then 7; 390 give 15, then 8.
    pango_layout_set_text(layout, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    PangoFontMetrics* metrics = pango_context_get_metrics(context, desc, nullptr);
    const int ascent = pango_font_metrics_get_ascent(metrics);
    const int descent = pango_font_metrics_get_descent(metrics);
    pango_font_metrics_unref(metrics);
    g_object_unref(layout);
    pango_font_description_free(desc);
    g_object_unref(context);
    // Pango's ascent and descent are in its own units; their sum is rounded up to whole pixels, so
    // 12.3 pixels become 13.
    return BaseUnits{(width / 26 + 1) / 2, PANGO_PIXELS_CEIL(ascent + descent)};
}

// Measures with the same font description as Units, so both results are on one scale. Without a
// display the width is 0.
int GtkDialogView::TextWidth(const FontSpec& font, std::string_view text)
{
    if (!Ready()) return 0;
    PangoContext* context = gdk_pango_context_get();
    PangoFontDescription* desc = FontOf(font);
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, desc);
    // Pango is given a length of -1 below and reads up to the terminating zero, which a
    // string_view does not promise.
    const std::string utf8 = Utf8(text);
    pango_layout_set_text(layout, utf8.c_str(), -1);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    pango_font_description_free(desc);
    g_object_unref(context);
    return width;
}

// Makes the window and one widget per control, in model order, so that s.controls[i] belongs to
// control i; Sync relies on this when it looks up the focus. Nothing is shown yet, and much of the
// content arrives only with the first Sync.
void GtkDialogView::Build(Session& s)
{
    const DialogTemplate& t = s.surface->Template();
    // Must be set before any size is converted, since all the conversions below use these units.
    s.units = Units(FontSpec{t.fontName, t.pointSize});
    s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_style_context_add_class(gtk_widget_get_style_context(s.window), "vb-dialog");
    gtk_window_set_modal(GTK_WINDOW(s.window), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(s.window), FALSE);
    gtk_window_set_deletable(GTK_WINDOW(s.window), t.systemMenu ? TRUE : FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(s.window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_position(GTK_WINDOW(s.window), GTK_WIN_POS_CENTER);
    // RunModal adds this session to the list only after Build, so the last entry is still the
    // dialog that opened this one.
    if (!sessions_.empty()) gtk_window_set_transient_for(GTK_WINDOW(s.window), GTK_WINDOW(sessions_.back()->window));
    // The dialog's font on every widget inside it.
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = std::string("* { font-family: \"") + kFontFamily +
                             "\"; font-size: " + std::to_string(t.pointSize > 0 ? t.pointSize : 8) + "pt; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    s.fixed = gtk_fixed_new();
    gtk_widget_set_size_request(s.fixed, DuToPxX(t.w, s.units), DuToPxY(t.h, s.units));
    gtk_container_add(GTK_CONTAINER(s.window), s.fixed);

    for (std::size_t i = 0; i < s.surface->ControlCount(); ++i) {
        auto w = std::make_unique<ControlWidget>();
        w->session = &s;
        w->index = i;
        const ControlState& c = s.surface->ControlAt(i);
        const RectDu r = PlacedRect(t.controls, i);
        const int px = DuToPxX(r.x, s.units), py = DuToPxY(r.y, s.units);
        // A thin control can round down to 0 pixels, so each side is kept at 1 or more.
        const int pw = std::max(1, DuToPxX(r.w, s.units)), ph = std::max(1, DuToPxY(r.h, s.units));
        GtkWidget* widget = nullptr;
        int height = ph;
        switch (c.source->kind) {
        case ControlKind::PushButton:
        case ControlKind::DefaultPushButton:
            widget = gtk_button_new_with_label(Utf8(c.text).c_str());
            // The raw pointer stays good when w is moved into s.controls below: the move changes
            // the owner, not the object's address.
            g_signal_connect(widget, "clicked", G_CALLBACK(OnClicked), w.get());
            break;
        case ControlKind::BitmapButton:
            widget = gtk_button_new();
            w->image = gtk_image_new();
            gtk_button_set_image(GTK_BUTTON(widget), w->image);
            gtk_button_set_always_show_image(GTK_BUTTON(widget), TRUE);
            g_signal_connect(widget, "clicked", G_CALLBACK(OnClicked), w.get());
            g_signal_connect(widget, "pressed", G_CALLBACK(OnPressed), w.get());
            g_signal_connect(widget, "released", G_CALLBACK(OnReleased), w.get());
            break;
        case ControlKind::GroupBox: widget = gtk_frame_new(nullptr); break;
        case ControlKind::Static: {
            widget = gtk_label_new("");
            const uint32_t style = c.source->style;
            // Centring wins if both style bits are set.
            gtk_label_set_xalign(GTK_LABEL(widget), (style & kCentre) != 0  ? 0.5f
                                                    : (style & kRight) != 0 ? 1.0f
                                                                            : 0.0f);
            gtk_label_set_yalign(GTK_LABEL(widget), 0.0f);
            if ((style & kWrap) != 0) {
                gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
                // Keeps the label's natural width small, so that the text wraps at the template's
                // width instead of widening the label.
                gtk_label_set_max_width_chars(GTK_LABEL(widget), 1);
            }
            break;
        }
        case ControlKind::Separator:
            widget = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
            height = std::max(1, ph);
            break;
        case ControlKind::Edit:
            widget = gtk_entry_new();
            // Lets the entry shrink below GTK's default width to the size the template asks for.
            gtk_entry_set_width_chars(GTK_ENTRY(widget), 1);
            gtk_entry_set_has_frame(GTK_ENTRY(widget), (c.source->style & kBorder) != 0);
            if ((c.source->style & kRight) != 0) gtk_entry_set_alignment(GTK_ENTRY(widget), 1.0f);
            break;
        case ControlKind::UpDown:
            widget = gtk_drawing_area_new();
            // A drawing area does not receive button presses unless it asks for them.
            gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK);
            g_signal_connect(widget, "draw", G_CALLBACK(OnUpDownDraw), w.get());
            g_signal_connect(widget, "button-press-event", G_CALLBACK(OnUpDownPress), w.get());
            break;
        case ControlKind::Slider:
            // The range here is provisional; the first sync replaces it with the model's.
            widget = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
            gtk_scale_set_draw_value(GTK_SCALE(widget), FALSE);
            g_signal_connect(widget, "value-changed", G_CALLBACK(OnSliderMoved), w.get());
            break;
        case ControlKind::DropList:
        case ControlKind::ComboBoxEx: {
            // This reference is kept besides the combo's own, and Session releases it.
            w->store = gtk_list_store_new(2, GDK_TYPE_PIXBUF, G_TYPE_STRING);
            widget = gtk_combo_box_new_with_model(GTK_TREE_MODEL(w->store));
            // Both kinds store the picture, but only this one has a cell that draws it.
            if (c.source->kind == ControlKind::ComboBoxEx) {
                GtkCellRenderer* picture = gtk_cell_renderer_pixbuf_new();
                gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(widget), picture, FALSE);
                gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(widget), picture, "pixbuf", 0);
            }
            GtkCellRenderer* label = gtk_cell_renderer_text_new();
            // A long item is cut, so the combo keeps the template's width.
            g_object_set(label, "ellipsize", PANGO_ELLIPSIZE_END, "width-chars", 1, nullptr);
            gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(widget), label, TRUE);
            gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(widget), label, "text", 1);
            g_signal_connect(widget, "changed", G_CALLBACK(OnComboChanged), w.get());
            g_signal_connect(widget, "notify::popup-shown", G_CALLBACK(OnPopupShown), w.get());
            height = -1;  // the closed combo's own height; h is its dropped list
            break;
        }
        }
        // A provider added to one style context does not reach child widgets, so a button's label,
        // for example, gets the font by the second call below.
        gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        if (GTK_IS_BIN(widget) && gtk_bin_get_child(GTK_BIN(widget)) != nullptr) {
            gtk_style_context_add_provider(gtk_widget_get_style_context(gtk_bin_get_child(GTK_BIN(widget))),
                                           GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
        gtk_widget_set_size_request(widget, pw, height);
        // Edits can take the focus even without the tab stop style; other controls need it.
        gtk_widget_set_can_focus(widget, (c.source->style & kTabStop) != 0 || c.source->kind == ControlKind::Edit);
        if (gtk_widget_get_can_focus(widget))
            g_signal_connect(widget, "focus-in-event", G_CALLBACK(OnFocusIn), w.get());
        gtk_fixed_put(GTK_FIXED(s.fixed), widget, px, py);
        w->widget = widget;
        s.controls.push_back(std::move(w));
    }
    g_object_unref(css);
    g_signal_connect(s.window, "key-press-event", G_CALLBACK(OnKey), &s);
    g_signal_connect(s.window, "delete-event", G_CALLBACK(OnDelete), &s);
    g_signal_connect_after(s.window, "draw", G_CALLBACK(OnFirstDraw), &s);
}

// Build comes first, then the model's Initialize, then showing, syncing and the loop. The window
// is destroyed while the session still exists, because its handlers point there.
int GtkDialogView::RunModal(DialogSurface& dialog)
{
    if (!Ready()) return kModalFailed;
    Session s;
    s.surface = &dialog;
    Build(s);
    // Done before Initialize, so a message box or dialog opened from there finds this window as
    // its parent.
    sessions_.push_back(&s);
    int result = dialog.Result();
    if (dialog.Initialize(*this)) {
        // This makes every widget visible, so Sync must follow to hide the ones the model hides.
        gtk_widget_show_all(s.window);
        Sync(s);
        s.loop = g_main_loop_new(nullptr, FALSE);
        // Initialize may already have ended the dialog. No action would then be left to quit the
        // loop, so it is not entered.
        if (!dialog.Ended()) g_main_loop_run(s.loop);
        g_main_loop_unref(s.loop);
        s.loop = nullptr;
    }
    result = dialog.Result();
    sessions_.pop_back();
    gtk_widget_destroy(s.window);
    s.window = nullptr;
    while (gtk_events_pending()) gtk_main_iteration();
    return result;
}

// The type is ignored: it is always a warning with an OK button, and the answer is kIdOk. Without
// a display the text goes to stderr and the answer is the same.
int GtkDialogView::MessageBox(DialogSurface* owner, std::string_view text, std::string_view caption, unsigned)
{
    if (!Ready()) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
        return kIdOk;
    }
    GtkWindow* parent = nullptr;
    // An owner without an open window leaves the box without a parent.
    for (Session* s : sessions_)
        if (s->surface == owner) parent = GTK_WINDOW(s->window);
    // The text goes through "%s", so percent signs in it are not read as format directives.
    GtkWidget* box =
        gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", Utf8(text).c_str());
    gtk_window_set_title(GTK_WINDOW(box), Utf8(caption).c_str());
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    return kIdOk;
}

}  // namespace

// C linkage gives the function a plain name that can be looked up at run time. A caller built for
// another interface version gets null; otherwise it gets the shared view, which it must not
// delete.
extern "C" __attribute__((visibility("default"))) vbdlg::DialogView* VbCreateDialogView(int32_t abiVersion)
{
    if (abiVersion != kViewAbiVersion) return nullptr;
    return &TheView();
}
