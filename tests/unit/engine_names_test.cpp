// One --engine word for one ECU in every program: a line for dashvane or
// dashvane-cli copies into dashvane-ecusim.
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>
#include <string>

#include "command_line.h"
#include "app/command_ids.h"
#include "sim/engines.h"

TEST(EngineNames, TheSimulatorTakesEveryWordOfTheDesktopAndHeadlessPrograms)
{
    const struct {
        const char* word;
        unsigned command;    // what dashvane and dashvane-cli choose
        const char* model;   // what dashvane-ecusim runs
    } cases[] = {
        {"16v-na", CmdNa16V, "16v"},
        {"16v-turbo", CmdTurbo16V, "16v-turbo"},
        {"20v-na", CmdNa20V, "20v-na"},
        {"20v-turbo", CmdTurbo20V, "20v-turbo"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine_command(c.word), c.command) << c.word;
        const sim::EngineModel* model = sim::find_engine_model(c.word);
        ASSERT_NE(model, nullptr) << c.word;
        EXPECT_STREQ(model->name, c.model) << c.word;
    }
    // The list the programs' messages show holds exactly these words.
    std::istringstream listed(engine_names);
    std::string word;
    std::size_t n = 0;
    while (std::getline(listed >> std::ws, word, ',')) {
        ASSERT_LT(n, std::size(cases)) << word;
        EXPECT_EQ(word, cases[n++].word);
    }
    EXPECT_EQ(n, std::size(cases));

    // The simulator's own words still work; other words still do not.
    EXPECT_STREQ(sim::find_engine_model("16v")->name, "16v");
    EXPECT_EQ(sim::find_engine_model("20v"), nullptr);
}
