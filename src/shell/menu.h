// The main menu as data, as the Windows resource (src/resources/dashvane.rc)
// holds it: the toolkits that have no resource build their menu from this,
// and a test holds the resource to it. "&" marks the mnemonic; a null text
// is a separator. The Logging popup stays third: its check marks are set
// by position.
#pragma once

#include <vector>

struct MenuItem {
    unsigned id;
    const char* text; // null: a separator
    bool grayed;
    bool check;       // carries a check mark (the Logging items)
};

struct MenuPopup {
    const char* text;
    bool grayed;
    std::vector<MenuItem> items;
};

// The popups in the order of the menu bar.
const std::vector<MenuPopup>& main_menu();
