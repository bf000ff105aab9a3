/*
 * Holds the window state itself and tells the derived host of changes through virtual hooks, which
 * run after the new state is stored. A selection made by the core ends in port_selected, while one
 * made by the user goes back to the core as a command. The selection is an index into the sorted
 * entries, or -1 for none.
 */
#include "host_base.h"

#include "host_calls.h"
#include "shell/shell.h"

BrushRef HostBase::create_solid_brush(Colour colour)
{
    return BrushRef{colour, false};
}

void HostBase::set_title(const char* title)
{
    title_ = title;
    title_changed();
}

void HostBase::check_menu_item(unsigned command, bool checked)
{
    checks_[command] = checked;
    check_changed(command);
}

bool HostBase::checked(unsigned command) const
{
    auto it = checks_.find(command);
    return it != checks_.end() && it->second;
}

void HostBase::port_list_add(const char* text)
{
    int index = static_cast<int>(sorted_port_position(ports_, text));
    ports_.insert(ports_.begin() + index, text);
    // An entry put at or before the selected one moves it down: with selection 2, an insert at 1
    // makes it 3, so the same port stays selected. -1 never moves.
    if (selection_ >= index)
        ++selection_;
    port_inserted(index);
}

int HostBase::port_list_count()
{
    return static_cast<int>(ports_.size());
}

bool HostBase::has_entry(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < ports_.size();
}

void HostBase::port_list_select(int index)
{
    selection_ = has_entry(index) ? index : -1;
    port_selected();
}

int HostBase::port_list_selection()
{
    return selection_;
}

std::string HostBase::port_list_text(int index)
{
    return has_entry(index) ? ports_[static_cast<std::size_t>(index)] : std::string();
}

void HostBase::user_selected_port(int index)
{
    selection_ = has_entry(index) ? index : -1;
    send_command(port_selection_changed);
}

void HostBase::send_command(std::uintptr_t wparam)
{
    on_command(wparam);
}

void HostBase::send_destroy()
{
    on_destroy();
}

void HostBase::post_quit(int exit_code)
{
    if (quit_posted_)
        return; // the first quit decides the exit code, as the loop ends there
    quit_posted_ = true;
    exit_code_ = exit_code;
    quit_requested();
}

void HostBase::sleep_ms(unsigned ms)
{
    pause_ms(ms);
}

std::string HostBase::last_error_text()
{
    return system_error_text();
}
