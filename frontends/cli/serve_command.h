// dashvane-cli serve: the workshop, the core run as the other commands run
// it, with the HTTP server of features/workshop beside it.
#pragma once

#include <string>

struct ServeRequest {
    std::string address = "127.0.0.1";
    unsigned port = 7680;
    bool port_given = false; // --listen named it: no other is taken
    bool open = false;       // --open: the browser shown the page
    std::string token_file;  // --token-file: the URL written there
};

// "ADDR:PORT" of --listen into `into`; false with the reason.
bool parse_listen(const std::string& text, ServeRequest& into, std::string& error);
