// The table of the live values: what is made from it stays what the file
// format and the line specify, and each row's gauge is the object named
// for it.
#include <gmock/gmock.h>

#include <set>
#include <string>
#include <vector>

#include "dashboard/dashboard.h"
#include "ecu16v/live_values.h"

using ::testing::ElementsAre;

namespace {

TEST(LiveValues, TheLogHeaderAndThePollOrderMadeFromTheTableAreTheSpecifiedOnes)
{
    EXPECT_EQ(live_log_header() + "\r\n",
              "revs, water temp, air temp, throttle, injector period, injector timing, advance, volts, pressure, VAE, "
              "error 1, error 2, error 3, , "
              "revs, water temp, air temp, throttle, injector period, injector timing, advance, volts, pressure, "
              "VAE\r\n");
    std::vector<int> codes;
    for (const LiveRequest& r : live_poll_requests)
        codes.push_back(static_cast<int>(r.command));
    EXPECT_THAT(codes, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 15, 16, 17)); // no 11, no 14
}

TEST(LiveValues, EachRowHasItsOwnGaugeReadingRawBytesAndPaintPosition)
{
    std::set<const Gauge*> gauges;
    std::set<int> positions;
    for (std::size_t i = 0; i < live_value_count; ++i) {
        const LiveValue& v = live_values[i];
        SCOPED_TRACE(v.log_name);
        EXPECT_STREQ(value_gauges[i]->name, v.gauge.name);
        EXPECT_STREQ(value_gauges[i]->units, v.unit);
        EXPECT_NE(v.raw8 == nullptr, v.raw16 == nullptr) << "one raw field, of 8 or 16 bits";
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(live_values[j].reading, v.reading);
        gauges.insert(value_gauges[i]);
        positions.insert(v.paint_position);
    }
    EXPECT_EQ(gauges.size(), live_value_count);
    EXPECT_EQ(positions, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

} // namespace
