// The GTK 3 window host: the main window with the menu, the port
// drop-down and the dashboard, which lives on a cairo image so the core can
// draw on it outside paint, as with a window DC.
//   Implements: message boxes (GTK dialogs), repaint and present of what
//   changed, the menu's check marks and the port drop-down, the timer on a
//   tick grid below input, sleep that shows the lamp, the status line; the
//   rest as CanvasHost and HostBase.
//   Leaves out: the stop handle (the window's close ends the program).
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "canvas_host.h"
#include "status_line.h"
#include "tick_grid.h"

class GtkWindowHost : public CanvasHost {
public:
    // `trace`: one line on stderr for each title, port entry, check mark
    // and message box, for whoever needs to follow the window from outside.
    explicit GtkWindowHost(bool trace);
    ~GtkWindowHost() override;

    // Creation, then the loop until the quit; returns its exit code.
    // `engine`: a menu command run once the window is up (0: none).
    int run(unsigned engine);

    // The status line under the dashboard; traced as "status TEXT".
    void set_status(const std::string& text);
    // Run once the window shows and after each tick and menu command the
    // core handled: for a status line that follows the program's state.
    std::function<void()> after_event;

    int message_box(const char* text, const char* caption, unsigned style, BoxOwner owner) override;
    void repaint_now() override;
    void start_timer() override;
    void stop_timer() override;
    void sleep_ms(unsigned ms) override;

protected:
    void title_changed() override;
    void check_changed(unsigned command) override;
    void port_inserted(int index) override;
    void port_selected() override;
    void surface_released() override;
    void quit_requested() override;

private:
    void build_menu(GtkWidget* bar);
    // Puts what the core drew since the last present on the screen now,
    // and only that: drawing outside paint shows at once, as it does
    // through a window DC.
    void present_now();
    // True when the damage is a small box whose pixels are those the last
    // present of that box showed; it then becomes the box last shown.
    bool already_shown();
    void client_resized(int width, int height);

    // The one tick source: below input and redraw, as the platform's timer
    // messages come after input and paint, on the grid of `grid_`.
    static gboolean on_tick(gpointer self);
    void arm_tick();
    static gboolean on_present(gpointer self);
    static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer self);
    static void on_size_allocate(GtkWidget*, GdkRectangle* rect, gpointer self);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_menu_item(GtkMenuItem* item, gpointer self);
    static void on_port_changed(GtkComboBox*, gpointer self);

    bool trace_;
    GtkWidget* window_ = nullptr;
    GtkWidget* area_ = nullptr;
    GtkWidget* ports_ = nullptr;
    StatusLine status_line_;
    std::map<unsigned, GtkWidget*> check_items_;
    // Set while the host itself changes a widget, so its signal is not
    // taken for the user's doing.
    bool updating_ = false;
    GSource* tick_source_ = nullptr;
    guint present_source_ = 0;
    static constexpr int shown_limit = 20 * 20;
    cairo_rectangle_int_t shown_box_{};
    std::vector<std::uint32_t> shown_;
    TickGrid grid_;
    GMainLoop* main_loop_ = nullptr;
    // The loops of the message boxes now up, innermost last.
    std::vector<GMainLoop*> box_loops_;
};
