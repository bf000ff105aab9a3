// The Windows resource's menu and the menu the other toolkits build from
// main_menu(): the same popups and items, ids, texts, grayed and checked
// marks. The resource is read as rc writes it, one statement a line.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "app/engine_variant.h"
#include "app/window_host.h"
#include "shell/menu.h"

namespace {

// The defaults describe a separator, so an empty initialiser is enough to add one. The comparison
// below then wants id 0 and a null or empty text from the matching item of main_menu().
struct RcItem {
    unsigned id = 0;
    std::string text; // empty: a separator
    bool grayed = false;
    bool checked = false;
};

struct RcPopup {
    std::string text;
    bool grayed = false;
    std::vector<RcItem> items;
};

// The popups of the resource's MENU, or none when it has no menu.
std::vector<RcPopup> read_rc_menu(const char* path)
{
    // A file that cannot be opened fails the first getline, so the result is empty and the size
    // check in the test reports it.
    std::ifstream rc(path);
    const std::regex popup(R"re(^\s*POPUP\s+"([^"]*)"(.*)$)re");
    // Only decimal ids match. An item with a symbolic id would be passed over, and the item counts
    // would differ.
    const std::regex item(R"re(^\s*MENUITEM\s+"([^"]*)",\s*(\d+)(.*)$)re");
    const std::regex separator(R"re(^\s*MENUITEM\s+SEPARATOR\s*$)re");
    const std::regex menu(R"re(^\s*\d+\s+MENU\s*$)re");
    std::vector<RcPopup> popups;
    std::string line;
    bool in_menu = false;
    int depth = 0;
    std::smatch m;
    while (std::getline(rc, line)) {
        if (!in_menu) {
            in_menu = std::regex_match(line, menu);
            continue;
        }
        // The menu's own BEGIN takes the depth to 1 and a popup's to 2. The END that brings it
        // back to 0 closes the menu, so resources after it are not read.
        if (line.find("BEGIN") != std::string::npos) {
            ++depth;
        } else if (line.find("END") != std::string::npos) {
            if (--depth == 0)
                break;
        } else if (std::regex_match(line, m, popup)) {
            // The popup is added before its BEGIN is seen, so the items that follow belong to
            // popups.back(). A popup nested in another would become an entry of its own.
            popups.push_back({m[1], m[2].str().find("GRAYED") != std::string::npos, {}});
        } else if (std::regex_match(line, separator)) {
            // Here and for items below, a POPUP must have come first, since back() needs a
            // non-empty vector.
            popups.back().items.push_back({});
        } else if (std::regex_match(line, m, item)) {
            std::string flags = m[3];
            popups.back().items.push_back({static_cast<unsigned>(std::stoul(m[2])), m[1],
                                           flags.find("GRAYED") != std::string::npos,
                                           flags.find("CHECKED") != std::string::npos});
        }
    }
    return popups;
}

TEST(Menu, TheResourceHoldsTheMenuTheToolkitsBuild)
{
    std::vector<RcPopup> rc = read_rc_menu(DASHVANE_MENU_RC);
    const std::vector<MenuPopup>& menu = main_menu();
    // This stops the test on a mismatch, because the loop uses the positions in main_menu() to
    // index the resource's popups. The item counts are asserted for the same reason.
    ASSERT_EQ(rc.size(), menu.size());
    for (std::size_t p = 0; p < menu.size(); ++p) {
        EXPECT_EQ(rc[p].text, menu[p].text);
        EXPECT_EQ(rc[p].grayed, menu[p].grayed) << menu[p].text;
        ASSERT_EQ(rc[p].items.size(), menu[p].items.size()) << menu[p].text;
        for (std::size_t i = 0; i < menu[p].items.size(); ++i) {
            const MenuItem& want = menu[p].items[i];
            const RcItem& got = rc[p].items[i];
            std::string where = std::string(menu[p].text) + " item " + std::to_string(i);
            EXPECT_EQ(got.text, want.text ? want.text : "") << where;
            EXPECT_EQ(got.id, want.id) << where;
            EXPECT_EQ(got.grayed, want.grayed) << where;
            // The check goes one way only: a check item that the resource leaves unchecked passes.
            if (got.checked)
                EXPECT_TRUE(want.check) << where << ": checked in the resource, but no check item";
        }
    }
    EXPECT_STREQ(menu[2].text, "&Logging"); // its check marks are set by position
}

TEST(Menu, AnEnginesItemIsItsCaptionAndItsTitleFollowsIt)
{
    const MenuPopup& popup = main_menu()[1];
    // Items and engines are compared by position, so the popup must keep the order of the engines
    // table and hold nothing else, not even a separator.
    ASSERT_EQ(popup.items.size(), std::size(engines));
    for (std::size_t i = 0; i < std::size(engines); ++i) {
        EXPECT_EQ(popup.items[i].id, engines[i].command);
        EXPECT_STREQ(popup.items[i].text, engines[i].caption);
        EXPECT_EQ(std::string(engines[i].title), std::string(window_class_name) + " - " + engines[i].caption);
    }
}

} // namespace
