/*
 * Runs the channel through its public calls with one sender, several senders and a receiver that
 * goes away first. The tests drop an end by moving it into a local inside its own block, so its
 * destructor runs at a known point. try_receive returns a variant, so the loops tell a value from
 * Empty and from Closed.
 */
#include "query/channel.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace query {
namespace {

TEST(Channel, DeliversInOrderAndReportsClosedOnlyWhenDrained) {
    auto [sender, receiver] = make_channel<int>();
    EXPECT_TRUE(std::holds_alternative<Empty>(receiver.try_receive()));
    EXPECT_TRUE(sender.send(1));
    {
        Sender<int> second = sender;
        EXPECT_TRUE(second.send(2));
    }
    { Sender<int> gone = std::move(sender); }
    // No sender is left by now, yet the two queued values still come out before Closed does.
    EXPECT_EQ(std::get<int>(receiver.try_receive()), 1);
    EXPECT_EQ(std::get<int>(receiver.try_receive()), 2);
    EXPECT_TRUE(std::holds_alternative<Closed>(receiver.try_receive()));
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
    auto channel = make_channel<std::string>();
    Sender<std::string> sender = std::move(channel.first);
    EXPECT_TRUE(sender.send("queued"));
    EXPECT_TRUE(sender.receiver_alive());
    { Receiver<std::string> gone = std::move(channel.second); }
    EXPECT_FALSE(sender.receiver_alive());
    EXPECT_FALSE(sender.send("lost"));
}

TEST(Channel, CarriesEverythingFromSeveralThreads) {
    auto [sender, receiver] = make_channel<int>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread owns a copy of the sender; the original has to go too, or the loop below
        // would not see Closed.
        threads.emplace_back([copy = sender, t]() mutable {
            for (int i = 0; i < 1000; ++i) {
                copy.send(t * 1000 + i);
            }
        });
    }
    { Sender<int> gone = std::move(sender); }
    long sum = 0;
    int count = 0;
    while (true) {
        auto message = receiver.try_receive();
        if (auto* value = std::get_if<int>(&message)) {
            sum += *value;
            ++count;
        } else if (std::holds_alternative<Closed>(message)) {
            break;
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(count, 4000);
    // The threads send 0 to 3999 once each, which adds up to 7998000.
    EXPECT_EQ(sum, 3999L * 4000 / 2);
}

} // namespace
} // namespace query
