#include "gtk_window_host.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#include "shell/menu.h"
#include "shell/shell.h"

namespace {

// "&" to GTK's "_", a literal "_" doubled, "&&" to a plain "&".
std::string gtk_mnemonic(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '&' && p[1] == '&') {
            out += '&';
            ++p;
        } else if (*p == '&') {
            out += '_';
        } else if (*p == '_') {
            out += "__";
        } else {
            out += *p;
        }
    }
    return out;
}

const char* command_key = "dashvane-command";

} // namespace

GtkWindowHost::GtkWindowHost(bool trace) : trace_(trace)
{
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), title().c_str());
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);
    GtkWidget* bar = gtk_menu_bar_new();
    build_menu(bar);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);

    // The drop-down sits on the client area at (20, 6), 190 wide, as the
    // Windows child control does.
    GtkWidget* overlay = gtk_overlay_new();
    gtk_box_pack_start(GTK_BOX(box), overlay, TRUE, TRUE, 0);
    area_ = gtk_drawing_area_new();
    gtk_widget_set_size_request(area_, 1, 1);
    gtk_container_add(GTK_CONTAINER(overlay), area_);
    g_signal_connect(area_, "draw", G_CALLBACK(on_draw), this);
    g_signal_connect(area_, "size-allocate", G_CALLBACK(on_size_allocate), this);

    ports_ = gtk_combo_box_text_new();
    gtk_widget_set_name(ports_, "port-list");
    gtk_widget_set_size_request(ports_, 190, -1);
    // As slim as the Windows control, so it ends above the gauges at y 30.
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        css, "#port-list button { min-height: 0; padding-top: 0; padding-bottom: 0; }", -1, nullptr);
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(ports_), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_widget_set_halign(ports_, GTK_ALIGN_START);
    gtk_widget_set_valign(ports_, GTK_ALIGN_START);
    gtk_widget_set_margin_start(ports_, 20);
    gtk_widget_set_margin_top(ports_, 6);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), ports_);

    // Under the dashboard, with the window taller by its height, so the
    // client area keeps the size the dashboard was laid out for.
    gtk_box_pack_start(GTK_BOX(box), status_line_.widget(), FALSE, FALSE, 0);
    int status_height = 0;
    gtk_widget_get_preferred_height(status_line_.widget(), nullptr, &status_height);
    gtk_window_set_default_size(GTK_WINDOW(window_), 630, 585 + status_height);
    g_signal_connect(ports_, "changed", G_CALLBACK(on_port_changed), this);

    main_loop_ = g_main_loop_new(nullptr, FALSE);
}

GtkWindowHost::~GtkWindowHost()
{
    stop_timer();
    if (present_source_)
        g_source_remove(present_source_);
    gtk_widget_destroy(window_);
    g_main_loop_unref(main_loop_);
}

void GtkWindowHost::build_menu(GtkWidget* bar)
{
    for (const MenuPopup& popup : main_menu()) {
        GtkWidget* top = gtk_menu_item_new_with_mnemonic(gtk_mnemonic(popup.text).c_str());
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
        gtk_widget_set_sensitive(top, !popup.grayed);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
        for (const MenuItem& spec : popup.items) {
            GtkWidget* item;
            if (!spec.text) {
                item = gtk_separator_menu_item_new();
            } else if (spec.check) {
                item = gtk_check_menu_item_new_with_mnemonic(gtk_mnemonic(spec.text).c_str());
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked(spec.id));
                check_items_[spec.id] = item;
            } else {
                item = gtk_menu_item_new_with_mnemonic(gtk_mnemonic(spec.text).c_str());
            }
            if (spec.text) {
                g_object_set_data(G_OBJECT(item), command_key, GUINT_TO_POINTER(spec.id));
                g_signal_connect(item, "activate", G_CALLBACK(on_menu_item), this);
                gtk_widget_set_sensitive(item, !spec.grayed);
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        }
    }
}

int GtkWindowHost::run(unsigned engine)
{
    on_create(*this);
    if (quit_posted())
        return exit_code();
    gtk_widget_show_all(window_);
    if (engine)
        send_command(engine);
    if (after_event)
        after_event();
    if (!quit_posted())
        g_main_loop_run(main_loop_);
    return exit_code();
}

int GtkWindowHost::message_box(const char* text, const char* caption, unsigned style, BoxOwner owner)
{
    bool yes_no = (style & 0x0F) == BoxYesNo;
    int fallback = yes_no ? AnswerNo : AnswerOk;
    if (trace_)
        std::fprintf(stderr, "box %s: %s\n", caption, text);
    // After the quit a box closes at once, as it does when its own loop
    // meets the quit message.
    if (quit_posted())
        return fallback;

    GtkMessageType type = GTK_MESSAGE_OTHER;
    const char* icon = nullptr;
    if (style & BoxIconError) {
        type = GTK_MESSAGE_ERROR;
        icon = "dialog-error";
    } else if (style & BoxIconQuestion) {
        type = GTK_MESSAGE_QUESTION;
        icon = "dialog-question";
    } else if (style & BoxIconInformation) {
        type = GTK_MESSAGE_INFO;
        icon = "dialog-information";
    }
    bool owned = owner == BoxOwner::MainWindow && gtk_widget_get_visible(window_);
    GtkWidget* dialog = gtk_message_dialog_new(owned ? GTK_WINDOW(window_) : nullptr,
                                               owned ? GTK_DIALOG_MODAL : GtkDialogFlags(0), type,
                                               yes_no ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", text);
    gtk_window_set_title(GTK_WINDOW(dialog), caption);
    gtk_window_set_position(GTK_WINDOW(dialog), owned ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    if (icon) {
        // GTK 3 message dialogs show no icon of their own; the boxes do.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
        gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), yes_no ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);

    // The box's own loop: ticks and paints of the main window go on in it.
    struct Pending {
        GMainLoop* loop;
        int response;
    } pending{g_main_loop_new(nullptr, FALSE), GTK_RESPONSE_NONE};
    gulong handler = g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, int response, gpointer p) {
                                          auto* pending = static_cast<Pending*>(p);
                                          pending->response = response;
                                          g_main_loop_quit(pending->loop);
                                      }),
                                      &pending);
    box_loops_.push_back(pending.loop);
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
    g_main_loop_run(pending.loop);
    box_loops_.pop_back();
    g_signal_handler_disconnect(dialog, handler);
    gtk_widget_destroy(dialog);
    g_main_loop_unref(pending.loop);

    int answer = fallback; // closed without a button, or the program is ending
    if (pending.response == GTK_RESPONSE_YES)
        answer = AnswerYes;
    else if (pending.response == GTK_RESPONSE_NO)
        answer = AnswerNo;
    else if (pending.response == GTK_RESPONSE_OK)
        answer = AnswerOk;
    if (trace_)
        std::fprintf(stderr, "answer %s: %s\n", caption,
                     answer == AnswerYes ? "yes" : answer == AnswerNo ? "no" : "ok");
    return answer;
}

void GtkWindowHost::set_status(const std::string& text)
{
    if (text == status_line_.text())
        return;
    status_line_.set_text(text);
    if (trace_)
        std::fprintf(stderr, "status %s\n", text.c_str());
}

void GtkWindowHost::repaint_now()
{
    canvas_.paint();
    present_now();
}

bool GtkWindowHost::already_shown()
{
    cairo_rectangle_int_t box;
    cairo_region_get_extents(canvas_.damage(), &box);
    int right = std::min(box.x + box.width, canvas_.width());
    int bottom = std::min(box.y + box.height, canvas_.height());
    box.x = std::max(box.x, 0);
    box.y = std::max(box.y, 0);
    box.width = right - box.x;
    box.height = bottom - box.y;
    if (box.width <= 0 || box.height <= 0 || box.width * box.height > shown_limit) {
        shown_.clear();
        return false;
    }
    cairo_surface_t* image = canvas_.image();
    cairo_surface_flush(image);
    std::vector<std::uint32_t> now(static_cast<std::size_t>(box.width * box.height));
    for (int y = 0; y < box.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(image) +
                                                                 (box.y + y) * cairo_image_surface_get_stride(image));
        std::copy(row + box.x, row + box.x + box.width, now.begin() + y * box.width);
    }
    bool same = !shown_.empty() && shown_box_.x == box.x && shown_box_.y == box.y &&
                shown_box_.width == box.width && shown_box_.height == box.height && shown_ == now;
    shown_box_ = box;
    shown_ = std::move(now);
    return same;
}

void GtkWindowHost::present_now()
{
    if (cairo_region_is_empty(canvas_.damage()))
        return;
    GdkWindow* window = gtk_widget_get_window(area_);
    if (!gtk_widget_get_mapped(area_) || !window) {
        canvas_.clear_damage(); // the first draw paints it all
        return;
    }
    // The lamp of each exchange after the first of a poll: put out and lit
    // again since the last present, it is on the screen as it is now.
    if (already_shown()) {
        canvas_.clear_damage();
        return;
    }
    // Straight onto the area's window, as through a window DC: no draw
    // signal, so the core is not re-entered and no paint runs.
    cairo_region_t* region = cairo_region_copy(canvas_.damage());
    canvas_.clear_damage();
    int dx = 0, dy = 0;
    if (!gtk_widget_get_has_window(area_)) {
        GtkAllocation at;
        gtk_widget_get_allocation(area_, &at);
        dx = at.x;
        dy = at.y;
        cairo_region_translate(region, dx, dy);
    }
    GdkDrawingContext* context = gdk_window_begin_draw_frame(window, region);
    cairo_t* cr = gdk_drawing_context_get_cairo_context(context);
    cairo_set_source_surface(cr, canvas_.image(), dx, dy);
    gdk_cairo_region(cr, region);
    cairo_fill(cr);
    gdk_window_end_draw_frame(window, context);
    cairo_region_destroy(region);
    gdk_display_flush(gtk_widget_get_display(area_));
}

namespace {

GSourceFuncs tick_funcs = {
    nullptr, // prepare and check: the ready time alone says when
    nullptr,
    [](GSource*, GSourceFunc callback, gpointer data) -> gboolean { return callback(data); },
    nullptr, nullptr, nullptr};

std::int64_t monotonic_ms()
{
    return g_get_monotonic_time() / 1000;
}

} // namespace

void GtkWindowHost::start_timer()
{
    if (tick_source_)
        return;
    grid_.start(monotonic_ms());
    tick_source_ = g_source_new(&tick_funcs, sizeof(GSource));
    // Below input and redraw: after a poll that held the thread, the menu
    // and the keys that came meanwhile go first.
    g_source_set_priority(tick_source_, G_PRIORITY_DEFAULT_IDLE);
    // Ticks go on inside a box that a tick opened, as timer messages do
    // in the box's own loop.
    g_source_set_can_recurse(tick_source_, TRUE);
    g_source_set_callback(tick_source_, on_tick, this, nullptr);
    arm_tick();
    g_source_attach(tick_source_, nullptr);
}

void GtkWindowHost::stop_timer()
{
    grid_.stop();
    if (!tick_source_)
        return;
    g_source_destroy(tick_source_);
    g_source_unref(tick_source_);
    tick_source_ = nullptr;
}

void GtkWindowHost::arm_tick()
{
    g_source_set_ready_time(tick_source_, grid_.due() * 1000);
}

void GtkWindowHost::sleep_ms(unsigned ms)
{
    // The core pauses with the lamp drawn red: let it show, as a DC would,
    // within the pause, which counts from the core's asking.
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(ms / 1000);
    until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    present_now();
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void GtkWindowHost::title_changed()
{
    gtk_window_set_title(GTK_WINDOW(window_), title().c_str());
    if (trace_)
        std::fprintf(stderr, "title %s\n", title().c_str());
}

void GtkWindowHost::check_changed(unsigned command)
{
    auto it = check_items_.find(command);
    if (it != check_items_.end()) {
        updating_ = true;
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(it->second), checked(command));
        updating_ = false;
    }
    if (trace_)
        std::fprintf(stderr, "check %u %s\n", command, checked(command) ? "on" : "off");
}

void GtkWindowHost::port_inserted(int index)
{
    updating_ = true;
    gtk_combo_box_text_insert_text(GTK_COMBO_BOX_TEXT(ports_), index, port_list_text(index).c_str());
    updating_ = false;
    if (trace_)
        std::fprintf(stderr, "port %d %s\n", index, port_list_text(index).c_str());
}

void GtkWindowHost::port_selected()
{
    // Selecting by program sends no notification, as CB_SETCURSEL does not.
    updating_ = true;
    gtk_combo_box_set_active(GTK_COMBO_BOX(ports_), port_list_selection());
    updating_ = false;
}

void GtkWindowHost::surface_released()
{
    // Shown as soon as the thread is free, or at the core's next pause:
    // the lamp put out between two exchanges of a poll would be on the
    // screen for a fraction of a millisecond, and showing it was most of
    // what the poll cost beyond the line.
    if (!present_source_)
        present_source_ = g_idle_add_full(G_PRIORITY_HIGH, on_present, this, nullptr);
}

gboolean GtkWindowHost::on_present(gpointer self)
{
    auto* host = static_cast<GtkWindowHost*>(self);
    host->present_source_ = 0;
    host->present_now();
    return G_SOURCE_REMOVE;
}

void GtkWindowHost::quit_requested()
{
    for (GMainLoop* loop : box_loops_)
        g_main_loop_quit(loop);
    g_main_loop_quit(main_loop_);
}

void GtkWindowHost::client_resized(int width, int height)
{
    // A new size gives a black image; the draw that follows it paints.
    // A surface still out (none is held across a loop, but to be safe)
    // keeps the old image.
    if ((width == canvas_.width() && height == canvas_.height()) || canvas_.surfaces_out())
        return;
    canvas_.resize(width, height);
}

gboolean GtkWindowHost::on_tick(gpointer self)
{
    auto* host = static_cast<GtkWindowHost*>(self);
    // The next slot is set before the core runs, so a box the tick opens
    // gets its ticks on time; one missed meanwhile is due at once after.
    host->grid_.take(monotonic_ms());
    host->arm_tick();
    on_timer();
    if (host->after_event)
        host->after_event();
    return G_SOURCE_CONTINUE;
}

gboolean GtkWindowHost::on_draw(GtkWidget*, cairo_t* cr, gpointer self)
{
    auto* host = static_cast<GtkWindowHost*>(self);
    // The host shows its own drawing without this signal, so this is the
    // window system's: shown, uncovered or resized. The core paints, as on
    // an expose of its window, and this draw shows it.
    host->canvas_.paint();
    host->canvas_.clear_damage();
    host->shown_.clear();
    if (host->trace_)
        std::fprintf(stderr, "paint\n");
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_source_surface(cr, host->canvas_.image(), 0, 0);
    cairo_paint(cr);
    return TRUE;
}

void GtkWindowHost::on_size_allocate(GtkWidget*, GdkRectangle* rect, gpointer self)
{
    static_cast<GtkWindowHost*>(self)->client_resized(rect->width, rect->height);
}

gboolean GtkWindowHost::on_delete(GtkWidget*, GdkEvent*, gpointer self)
{
    // Closing the window ends the program through the destroy handling;
    // the window itself goes when the loop has ended.
    static_cast<GtkWindowHost*>(self)->send_destroy();
    return TRUE;
}

void GtkWindowHost::on_menu_item(GtkMenuItem* item, gpointer self)
{
    auto* host = static_cast<GtkWindowHost*>(self);
    if (host->updating_)
        return;
    unsigned id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), command_key));
    // A check item toggles itself on activation; only the core sets marks.
    auto check = host->check_items_.find(id);
    if (check != host->check_items_.end()) {
        host->updating_ = true;
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), host->checked(id));
        host->updating_ = false;
    }
    host->send_command(id);
    if (host->after_event)
        host->after_event();
}

void GtkWindowHost::on_port_changed(GtkComboBox* combo, gpointer self)
{
    auto* host = static_cast<GtkWindowHost*>(self);
    if (host->updating_)
        return;
    host->user_selected_port(gtk_combo_box_get_active(combo));
}
