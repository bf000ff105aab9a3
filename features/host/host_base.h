// What the window hosts of the Linux programs and of a headless program on
// any platform share.
//   Implements: brushes (a colour each), the title, the check marks, the
//   sorted port list and the user's choice in it, the re-entry into the
//   core for sent messages, the end of the program, a plain sleep, the
//   last error's text (host_calls.h).
//   Leaves out: message boxes, repaint, the timer, and the surfaces (the
//   canvas host draws on the platform's client canvas).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/window_host.h"

class HostBase : public WindowHost {
public:
    BrushRef create_solid_brush(Colour colour) override;
    void set_title(const char* title) override;
    void check_menu_item(unsigned command, bool checked) override;
    void port_list_add(const char* text) override;
    int port_list_count() override;
    void port_list_select(int index) override;
    int port_list_selection() override;
    std::string port_list_text(int index) override;
    void send_command(std::uintptr_t wparam) override;
    void send_destroy() override;
    void post_quit(int exit_code) override;
    void sleep_ms(unsigned ms) override;
    std::string last_error_text() override;

    const std::string& title() const { return title_; }
    bool checked(unsigned command) const;
    const std::vector<std::string>& port_entries() const { return ports_; }
    bool quit_posted() const { return quit_posted_; }
    int exit_code() const { return exit_code_; }

protected:
    // Hooks for the toolkit: each runs after the state above has changed.
    virtual void title_changed() {}
    virtual void check_changed(unsigned) {}
    virtual void port_inserted(int) {}
    virtual void port_selected() {}
    virtual void quit_requested() {}

    // The user picked another entry: the toolkit tells, the host notifies.
    void user_selected_port(int index);

private:
    bool has_entry(int index) const;

    std::string title_ = window_class_name;
    // The Logging popup as the menu resource starts it.
    std::map<unsigned, bool> checks_{{CmdLoggingOn, false}, {CmdLoggingOff, true}};
    std::vector<std::string> ports_;
    int selection_ = -1;
    bool quit_posted_ = false;
    int exit_code_ = 0;
};
