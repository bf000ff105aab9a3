/*
 * Turns each request the core makes of its window into a change of public fields and, for most
 * requests, a line in `events`, so a test can check the end state and the order. Calls also go the
 * other way: paint, tick, send_command and send_destroy run the core's handlers on the caller's
 * stack and return when they have finished.
 */
#include "fakes/scripted_host.h"

#include <cstdio>

#include "shell/shell.h"

int ScriptedHost::message_box(const char* text, const char* caption, unsigned style, BoxOwner owner)
{
    boxes.push_back({text, caption, style, owner});
    events.push_back(std::string("box ") + caption);
    BoxReply reply{(style & 0x0F) == BoxYesNo ? AnswerNo : AnswerOk, 0};
    if (!replies.empty()) {
        // The reply leaves the queue before its ticks run, so a box opened from within a tick
        // takes the next reply, not this one. The outer box is already in `boxes` and `events` by
        // then and stays ahead of the nested one.
        reply = replies.front();
        replies.pop_front();
    }
    for (int i = 0; i < reply.ticks_before; ++i)
        tick();
    return reply.answer;
}

void ScriptedHost::set_title(const char* text)
{
    title = text;
    events.push_back("title " + title);
}

BrushRef ScriptedHost::create_solid_brush(Colour colour)
{
    char s[24];
    std::snprintf(s, sizeof s, "brush %06x", colour);
    events.push_back(s);
    return BrushRef{colour, false};
}

Surface* ScriptedHost::get_surface()
{
    ++surfaces_out;
    window_surface.reset_state();
    return &window_surface;
}

void ScriptedHost::release_surface(Surface*)
{
    --surfaces_out;
}

void ScriptedHost::repaint_now()
{
    ++repaints;
    events.push_back("repaint");
    paint();
}

void ScriptedHost::paint()
{
    paint_surface.reset_state();
    on_paint(paint_surface);
}

void ScriptedHost::tick()
{
    on_timer();
}

void ScriptedHost::check_menu_item(unsigned command, bool checked)
{
    checks[command] = checked;
    events.push_back("check " + std::to_string(command) + (checked ? " on" : " off"));
}

void ScriptedHost::port_list_add(const char* text)
{
    port_entries.insert(port_entries.begin() + static_cast<std::ptrdiff_t>(sorted_port_position(port_entries, text)),
                        text);
}

void ScriptedHost::port_list_select(int index)
{
    // An index outside the list clears the selection to -1.
    selection = (index >= 0 && index < port_list_count()) ? index : -1;
}

std::string ScriptedHost::port_list_text(int index)
{
    return (index >= 0 && index < port_list_count()) ? port_entries[static_cast<std::size_t>(index)] : std::string();
}

void ScriptedHost::send_command(std::uintptr_t wparam)
{
    char s[32];
    std::snprintf(s, sizeof s, "command 0x%lx", static_cast<unsigned long>(wparam));
    // Recorded before the handler runs, so whatever the handler records comes after it;
    // send_destroy keeps the same order.
    events.push_back(s);
    on_command(wparam);
}

void ScriptedHost::start_timer()
{
    timer_running = true;
    events.push_back("timer on");
}

void ScriptedHost::stop_timer()
{
    timer_running = false;
    events.push_back("timer off");
}

void ScriptedHost::send_destroy()
{
    events.push_back("destroy");
    on_destroy();
}

void ScriptedHost::post_quit(int exit_code)
{
    quit_code = exit_code;
    events.push_back("quit " + std::to_string(exit_code));
}

void ScriptedHost::sleep_ms(unsigned ms)
{
    clock_.advance_ms(ms);
    events.push_back("sleep " + std::to_string(ms));
}
