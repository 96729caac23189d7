// A multicast channel listens on the group's base port plus its channel
// number, four further on for the sub stream.
#include <gtest/gtest.h>

#include "Tarvik/VAMultiObj.h"

TEST(MulticastPort, ChannelAndSubStream)
{
    struct Case {
        int32_t base;
        int channel;
        bool sub;
        uint16_t port;
    };
    const Case cases[] = {{6000, 0, false, 6000}, {6000, 2, false, 6002}, {6000, 2, true, 6006}, {6000, 3, true, 6007}};
    for (const Case& c : cases)
        EXPECT_EQ(tarvik::MulticastPort(c.base, c.channel, c.sub), c.port) << c.channel << (c.sub ? " sub" : "");
}
