// A window host for tests: answers message boxes from a script (and runs
// timer ticks while a box is "open", as a modal loop does), sleeps on the
// virtual clock, and records what the core asked of the window.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "app/window_host.h"
#include "fakes/recording_surface.h"
#include "fakes/virtual_clock.h"

struct BoxShown {
    std::string text;
    std::string caption;
    unsigned style;
    BoxOwner owner;
};

struct BoxReply {
    int answer;
    int ticks_before = 0; // timer ticks delivered while the box is up
};

class ScriptedHost : public WindowHost {
public:
    explicit ScriptedHost(VirtualClock& clock) : clock_(clock) {}

    int message_box(const char* text, const char* caption, unsigned style, BoxOwner owner) override;
    void set_title(const char* title) override;
    BrushRef create_solid_brush(Colour colour) override;
    Surface* get_surface() override;
    void release_surface(Surface* surface) override;
    void repaint_now() override;
    void check_menu_item(unsigned command, bool checked) override;
    void create_port_list() override { events.push_back("port list"); }
    void port_list_add(const char* text) override;
    int port_list_count() override { return static_cast<int>(port_entries.size()); }
    void port_list_select(int index) override;
    int port_list_selection() override { return selection; }
    std::string port_list_text(int index) override;
    void send_command(std::uintptr_t wparam) override;
    void start_timer() override;
    void stop_timer() override;
    void send_destroy() override;
    void post_quit(int exit_code) override;
    void sleep_ms(unsigned ms) override;
    std::int64_t now_ms() override { return clock_.now_ms(); }
    std::string last_error_text() override { return last_error; }

    // Answers for the next boxes, in order. Without one a box is answered
    // OK, or No when it asks yes or no.
    std::deque<BoxReply> replies;

    // What happened, in order: "box CAPTION", "title TEXT", "timer on",
    // "timer off", "destroy", "quit 0", "check 40012 on", "repaint",
    // "sleep 10", "brush 0000ff", "command 0x17531", "port list" (created).
    std::vector<std::string> events;
    std::vector<BoxShown> boxes;
    std::string title = "Dashvane V0.3";
    std::map<unsigned, bool> checks{{40012, false}, {40013, true}};
    std::vector<std::string> port_entries;
    int selection = -1;
    bool timer_running = false;
    int quit_code = -1;
    int repaints = 0;
    int surfaces_out = 0; // taken and not yet released
    std::string last_error = "The system cannot find the file specified.";

    // The drawing outside paint (lamp, ticks), and that of the paints.
    RecordingSurface window_surface;
    RecordingSurface paint_surface;

    // Runs the paint handler on a fresh paint surface, as an uncovered
    // window would be painted.
    void paint();
    void tick();

private:
    VirtualClock& clock_;
};
