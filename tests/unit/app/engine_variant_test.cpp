// The engine table: every lookup finds the same row, and one --engine word
// names one ECU in every program (a line for dashvane or dashvane-cli
// copies into dashvane-ecusim).
#include <gtest/gtest.h>

#include <string>

#include "app/command_ids.h"
#include "app/engine_variant.h"
#include "sim/engines.h"

namespace {

TEST(EngineTable, EachRowIsFoundByItsVariantCommandAndName)
{
    const struct {
        EngineVariant variant;
        const char* word;
        unsigned command;
        const char* title;
        bool dialogue_16v;
        bool block_link;
        const char* model; // what dashvane-ecusim runs for the word
    } cases[] = {
        {EngineVariant::Na16V, "16v-na", CmdNa16V, "Dashvane V0.3 - 16V NA", true, false, "16v"},
        {EngineVariant::Turbo16V, "16v-turbo", CmdTurbo16V, "Dashvane V0.3 - 16V Turbo", true, false, "16v-turbo"},
        {EngineVariant::Na20V, "20v-na", CmdNa20V, "Dashvane V0.3 - 20V NA", false, false, "20v-na"},
        {EngineVariant::Turbo20V, "20v-turbo", CmdTurbo20V, "Dashvane V0.3 - 20V Turbo", false, true, "20v-turbo"},
    };
    for (const auto& c : cases) {
        const Engine* e = engine_by_variant(c.variant);
        ASSERT_NE(e, nullptr) << c.word;
        EXPECT_EQ(engine_by_command(c.command), e) << c.word;
        EXPECT_EQ(engine_by_name(c.word), e) << c.word;
        EXPECT_STREQ(e->title, c.title);
        EXPECT_EQ(e->dialogue_16v, c.dialogue_16v) << c.word;
        EXPECT_EQ(e->live_data, c.dialogue_16v) << c.word; // no live data is read from a 20V ECU
        EXPECT_EQ(e->block_link, c.block_link) << c.word;
        const sim::EngineModel* model = sim::find_engine_model(c.word);
        ASSERT_NE(model, nullptr) << c.word;
        EXPECT_STREQ(model->name, c.model) << c.word;
    }
    EXPECT_EQ(engine_names(), "16v-na, 16v-turbo, 20v-na, 20v-turbo");
}

TEST(EngineTable, OtherWordsAndIdsAreNoEngine)
{
    EXPECT_EQ(engine_by_variant(EngineVariant::None), nullptr);
    EXPECT_EQ(engine_by_command(0), nullptr);
    EXPECT_EQ(engine_by_command(CmdRam), nullptr);
    for (const char* word : {"16V-NA", "16v", "20v", "", "16v-na "})
        EXPECT_EQ(engine_by_name(word), nullptr) << "'" << word << "'";
    // The simulator's own words still work; other words still do not.
    EXPECT_STREQ(sim::find_engine_model("16v")->name, "16v");
    EXPECT_EQ(sim::find_engine_model("20v"), nullptr);
}

} // namespace
