/*
 * Builds a small HTML page that sends the browser on to a URL at once and keeps a plain link to it
 * as well.
 */
#include "browser.h"

std::string redirect_page(const std::string& url)
{
    // The URL is the program's own (digits, letters, ':', '/', '?', '=').
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
           "<meta name=\"referrer\" content=\"no-referrer\">\n"
           "<meta http-equiv=\"refresh\" content=\"0; url=" + url + "\">\n"
           "<title>Dashvane Workshop</title></head>\n"
           "<body><a href=\"" + url + "\">Dashvane Workshop</a></body></html>\n";
}
