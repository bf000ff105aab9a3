// The one-line status bar under the dashboard: what the program has to say
// beside the window the core draws (the line's state, a warning). Whoever
// has something to say sets its text; an empty text leaves the line blank.
#pragma once

#include <gtk/gtk.h>

#include <string>

class StatusLine {
public:
    StatusLine();
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    // To be packed by the window; the window owns it from then on.
    GtkWidget* widget() const { return label_; }

    void set_text(const std::string& text);
    const std::string& text() const { return text_; }

private:
    GtkWidget* label_;
    std::string text_;
};
