/*
 * Wraps one GTK label, left-aligned and cut with an ellipsis when too long, and keeps a copy of
 * its text so that setting the same text again leaves the widget alone.
 */
#include "status_line.h"

StatusLine::StatusLine() : label_(gtk_label_new(""))
{
    gtk_widget_set_name(label_, "status-line");
    gtk_label_set_xalign(GTK_LABEL(label_), 0.0f);
    gtk_label_set_ellipsize(GTK_LABEL(label_), PANGO_ELLIPSIZE_END);
    gtk_label_set_single_line_mode(GTK_LABEL(label_), TRUE);
    gtk_widget_set_margin_start(label_, 6);
    gtk_widget_set_margin_end(label_, 6);
    gtk_widget_set_margin_top(label_, 2);
    gtk_widget_set_margin_bottom(label_, 2);
}

void StatusLine::set_text(const std::string& text)
{
    if (text == text_)
        return;
    text_ = text;
    gtk_label_set_text(GTK_LABEL(label_), text_.c_str());
}
