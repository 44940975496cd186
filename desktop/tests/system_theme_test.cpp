// The colour-scheme read and the following thread against a real private session bus with a
// small fake settings portal on it.
#include "desktop/system_theme.hpp"

#include "portal_fakes/portal_fakes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using desktop::ColourScheme;

using portal_fakes::FakePortal;
using portal_fakes::PrivateBus;
using portal_fakes::Value;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

std::optional<ColourScheme> read_within(std::chrono::seconds limit) {
    auto read = std::async(std::launch::async, desktop::read_colour_scheme);
    if (read.wait_for(limit) != std::future_status::ready) {
        return std::nullopt;
    }
    return read.get();
}

const char* name(ColourScheme scheme) {
    switch (scheme) {
    case ColourScheme::Dark:
        return "dark";
    case ColourScheme::Light:
        return "light";
    case ColourScheme::Unknown:
        return "unknown";
    }
    return "?";
}

TEST(ReadColourScheme, MapsThePortalsAnswerThroughItsVariants) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    FakePortal portal;
    using K = Value::Kind;
    const struct {
        Value answer;
        ColourScheme expected;
    } cases[] = {
        {{K::Uint32, 1, 0}, ColourScheme::Dark},    {{K::Uint32, 0, 0}, ColourScheme::Light},
        {{K::Uint32, 2, 0}, ColourScheme::Light},   {{K::Uint32, 7, 0}, ColourScheme::Light},
        {{K::Uint32, 1, 1}, ColourScheme::Dark},    {{K::Uint32, 1, 2}, ColourScheme::Dark},
        {{K::Uint32, 0, 2}, ColourScheme::Light},   {{K::Uint32, 1, 3}, ColourScheme::Dark},
        {{K::Uint32, 1, 4}, ColourScheme::Unknown}, {{K::Int32, 1, 0}, ColourScheme::Unknown},
        {{K::Text, 1, 1}, ColourScheme::Unknown},   {{K::Nothing, 0, 0}, ColourScheme::Unknown},
        {{K::Error, 0, 0}, ColourScheme::Unknown},
    };
    for (const auto& c : cases) {
        portal.set_answer(c.answer);
        const auto answer = read_within(10s);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(name(*answer), name(c.expected))
            << "kind " << static_cast<int>(c.answer.kind) << " value " << c.answer.number
            << " wrapped " << c.answer.wrapping;
    }
}

TEST(ReadColourScheme, IsUnknownAtOnceWhenTheBusOffersNoPortal) {
    PrivateBus bus("");
    ASSERT_FALSE(bus.address().empty());
    const auto started = std::chrono::steady_clock::now();
    const auto answer = read_within(5s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, ColourScheme::Unknown);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST(ReadColourScheme, StartsAPortalThatTheBusActivatesOnDemand) {
    // Desktops that start their portal on first use: the read itself starts it and gets the
    // answer. The fake portal lives as long as its standard input stays open.
    PrivateBus bus(std::string("/bin/sh -c \"sleep 30 | ") + FAKE_PORTAL + " 1\"");
    ASSERT_FALSE(bus.address().empty());
    const auto answer = read_within(10s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(name(*answer), name(ColourScheme::Dark));
}

TEST(ReadColourScheme, GivesUpOnAPortalThatNeverStarts) {
    // The bus could activate a portal, but the one it starts never appears: start-up waits a
    // few seconds for it, not the bus's whole timeout.
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    const auto answer = read_within(10s);
    ASSERT_TRUE(answer.has_value()) << "the read waited too long for a portal that never starts";
    EXPECT_EQ(*answer, ColourScheme::Unknown);
}

TEST(ReadColourScheme, IsUnknownAtOnceWithoutABus) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string restore = saved ? saved : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qq-test/bus", 1);
    const auto answer = read_within(5s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, ColourScheme::Unknown);

    // The thread cannot connect either and ends, giving its handle back.
    auto gui = std::make_shared<gui::GuiContext>();
    desktop::ColourSchemeFollower follower(gui);
    EXPECT_TRUE(eventually([&] { return gui.use_count() == 1; }));
    EXPECT_EQ(gui->theme_preference(), gui::ThemePreference::FollowSystem);

    if (saved) {
        setenv("DBUS_SESSION_BUS_ADDRESS", restore.c_str(), 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

TEST(ApplyColourScheme, UnknownKeepsThePreference) {
    gui::GuiContext gui;
    gui.set_theme_preference(gui::ThemePreference::Dark);
    EXPECT_FALSE(desktop::apply_colour_scheme(gui, ColourScheme::Unknown));
    EXPECT_EQ(gui.theme_preference(), gui::ThemePreference::Dark);
    EXPECT_TRUE(desktop::apply_colour_scheme(gui, ColourScheme::Light));
    EXPECT_EQ(gui.theme_preference(), gui::ThemePreference::Light);
}

class ColourSchemeThread : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(bus_.address().empty());
        portal_.emplace();
        gui_ = std::make_shared<gui::GuiContext>([this] { ++wakes_; });
        follower_.emplace(gui_);
        // The thread subscribes in the background: keep announcing dark until it is seen, then
        // switch to light once so every announcement still queued has been handled.
        ASSERT_TRUE(eventually([&] {
            portal_->emit_colour_scheme(1);
            return gui_->theme_preference() == gui::ThemePreference::Dark;
        }));
        portal_->emit_colour_scheme(0);
        ASSERT_TRUE(eventually([&] { return is(gui::ThemePreference::Light); }));
    }

    bool is(gui::ThemePreference theme) const { return gui_->theme_preference() == theme; }

    PrivateBus bus_;
    std::optional<FakePortal> portal_;
    std::atomic<int> wakes_{0};
    gui::GuiHandle gui_;
    std::optional<desktop::ColourSchemeFollower> follower_; // goes first, while the bus runs
};

TEST_F(ColourSchemeThread, FollowsChangesAndWakesTheWindowForEach) {
    const auto repaints = gui_->repaint_requests();
    const int wakes = wakes_.load();

    portal_->emit_colour_scheme(1, 2);
    ASSERT_TRUE(eventually([&] { return is(gui::ThemePreference::Dark); }));
    portal_->emit_colour_scheme(2);
    ASSERT_TRUE(eventually([&] { return is(gui::ThemePreference::Light); }));

    EXPECT_EQ(gui_->repaint_requests(), repaints + 2);
    EXPECT_EQ(wakes_.load(), wakes + 2);
}

TEST_F(ColourSchemeThread, IgnoresOtherSettingsAndUnreadableSignals) {
    const auto repaints = gui_->repaint_requests();
    using K = Value::Kind;

    portal_->emit("org.freedesktop.appearance", "accent-color", {K::Uint32, 1, 0});
    portal_->emit("org.gnome.desktop.interface", "color-scheme", {K::Uint32, 1, 0});
    portal_->emit("org.freedesktop.appearance", "color-scheme", {K::Text, 1, 0});
    portal_->emit("org.freedesktop.appearance", "color-scheme", {K::Uint32, 1, 4});
    portal_->emit("org.freedesktop.appearance", "color-scheme", {K::Nothing, 0, 0});
    // Signals arrive in order: once this one shows, all the ones above have been handled.
    portal_->emit_colour_scheme(2, 1);
    ASSERT_TRUE(eventually([&] { return gui_->repaint_requests() == repaints + 1; }));
    EXPECT_TRUE(is(gui::ThemePreference::Light));

    // And the thread still follows after them.
    portal_->emit_colour_scheme(1);
    EXPECT_TRUE(eventually([&] { return is(gui::ThemePreference::Dark); }));
}

TEST_F(ColourSchemeThread, EndsAndIsJoinedWhenItsOwnerGoesWhileTheBusRuns) {
    follower_.reset();
    EXPECT_EQ(gui_.use_count(), 1); // the thread has let go of the context: it has ended

    // Nothing follows any more.
    const auto repaints = gui_->repaint_requests();
    portal_->emit_colour_scheme(1);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(gui_->repaint_requests(), repaints);
    EXPECT_TRUE(is(gui::ThemePreference::Light));
}

TEST_F(ColourSchemeThread, EndsWhenTheBusGoesAway) {
    portal_.reset();
    bus_.stop();
    EXPECT_TRUE(eventually([&] { return gui_.use_count() == 1; }));
}

} // namespace
