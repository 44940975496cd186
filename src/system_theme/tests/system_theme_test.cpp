// The colour-scheme read and the following thread against a real private session bus with a
// small fake settings portal on it.
#include "system_theme/system_theme.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using system_theme::ColourScheme;

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS = "org.freedesktop.portal.Settings";

// Polls every 5 ms and checks once more after the deadline, so a condition that came true during
// the last sleep still counts. The condition may run many times, which SetUp uses to repeat a
// signal.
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

// A dbus-daemon of our own, reachable through DBUS_SESSION_BUS_ADDRESS while it runs. Its
// service folder offers the portal's name for activation with a program that never claims it,
// as a desktop with a broken or slow portal would.
class PrivateBus {
  public:
    // Returns once the daemon has printed its address, so that read doubles as the wait for it to
    // start. If the pipe or the daemon fails, the address stays empty, which is what the tests
    // assert on first.
    PrivateBus() {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char pattern[] = "/tmp/qq-theme-bus-XXXXXX";
        dir_ = mkdtemp(pattern);
        std::filesystem::create_directory(dir_ / "services");
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before the daemon reads it; the same holds for bus.conf.
        std::ofstream(dir_ / "services" / "org.freedesktop.portal.Desktop.service")
            << "[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=/bin/sleep 60\n";
        std::ofstream(dir_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir="
            << dir_.string() << "</listen><servicedir>" << (dir_ / "services").string()
            << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" "
               "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
               "</busconfig>\n";

        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        const std::string config = "--config-file=" + (dir_ / "bus.conf").string();
        pid_ = fork();
        if (pid_ == 0) {
            // The daemon prints its address to standard output, which from here on is the pipe.
            dup2(out[1], STDOUT_FILENO);
            // It complains about resource limits it may not raise; that is noise here.
            if (int null = open("/dev/null", O_WRONLY); null >= 0) {
                dup2(null, STDERR_FILENO);
            }
            close(out[0]);
            close(out[1]);
            execlp("dbus-daemon", "dbus-daemon", config.c_str(), "--print-address", "--nofork",
                   static_cast<char*>(nullptr));
            // Reached only if the program could not be started. _exit skips the exit handlers and
            // stdio buffers copied from the test process.
            _exit(127);
        }
        // The parent must give up its write end: while it stayed open, the read below would never
        // see the end of the pipe if the daemon exited without printing a line.
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        close(out[0]);
        address_ = line;
        // Connections to the session bus opened after this go to the private daemon, so a
        // PrivateBus must be constructed before the FakePortal and before the code under test
        // connects.
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }

    ~PrivateBus() {
        stop();
        std::filesystem::remove_all(dir_);
    }

    // Waits until the daemon is gone. Resetting `pid_` makes a second call do nothing, as happens
    // when a test stops the bus and the destructor follows. The check also keeps a failed fork's
    // -1 away from kill, where it would address every process the user may signal.
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    const std::string& address() const { return address_; }

  private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    std::string address_;
};

// How a value is put on the wire: `wrapping` extra variants around the payload (the message's
// own variant not counted).
struct Value {
    // Nothing leaves the value out of the message altogether; Error makes "Read" answer with an
    // error reply.
    enum class Kind { Uint32, Int32, Text, Nothing, Error } kind = Kind::Uint32;
    std::uint32_t number = 0;
    int wrapping = 0;
};

// With Uint32, number 1 and wrapping 2 this opens "v", "v" and "u", writes the 1 and closes all
// three. Every opened variant must be closed again, innermost first, and the signature given to
// the innermost one must match the type written into it.
void write_value(sdbus::Message& message, const Value& value) {
    if (value.kind == Value::Kind::Nothing) {
        return;
    }
    const char* payload = value.kind == Value::Kind::Uint32  ? "u"
                          : value.kind == Value::Kind::Int32 ? "i"
                                                             : "s";
    for (int i = 0; i < value.wrapping; ++i) {
        message.openVariant("v");
    }
    message.openVariant(payload);
    if (value.kind == Value::Kind::Uint32) {
        message << value.number;
    } else if (value.kind == Value::Kind::Int32) {
        message << static_cast<std::int32_t>(value.number);
    } else {
        // Sends the digits as a string, so a reader sees a plausible value of the wrong type.
        message << std::to_string(value.number);
    }
    message.closeVariant();
    for (int i = 0; i < value.wrapping; ++i) {
        message.closeVariant();
    }
}

// The settings portal: "Read" answers with `answer`; `emit` sends "SettingChanged".
class FakePortal {
  public:
    // The method and signal are registered before finishRegistration, and the event loop starts
    // last, so no call is handled while the object is incomplete. The loop has its own thread, on
    // which the "Read" handler runs.
    FakePortal()
        : connection_(sdbus::createSessionBusConnection(PORTAL_NAME)),
          object_(sdbus::createObject(*connection_, PORTAL_PATH)) {
        object_->registerMethod(SETTINGS, "Read", "ss", "v", [this](sdbus::MethodCall call) {
            std::string name_space;
            std::string key;
            call >> name_space >> key;
            const Value value = answer();
            // Any other namespace or key gets the error too, so a read that asked for the wrong
            // setting would fail the mapping test.
            if (value.kind == Value::Kind::Error || name_space != "org.freedesktop.appearance" ||
                key != "color-scheme") {
                call.createErrorReply(
                        sdbus::Error("org.freedesktop.portal.Error.NotFound", "no such key"))
                    .send();
                return;
            }
            auto reply = call.createReply();
            write_value(reply, value);
            reply.send();
        });
        object_->registerSignal(SETTINGS, "SettingChanged", "ssv");
        object_->finishRegistration();
        connection_->enterEventLoopAsync();
    }

    // The handler uses `mutex_` and `answer_`, which are destroyed before the connection, so the
    // loop has to end first. The object goes before the connection it was created on.
    ~FakePortal() {
        connection_->leaveEventLoop();
        object_.reset();
    }

    // Called from the test's thread while the loop's thread may be answering, hence the lock.
    void set_answer(Value value) {
        std::lock_guard lock(mutex_);
        answer_ = value;
    }

    // Leaves the stored answer alone, so "Read" still reports the old value after a signal.
    void emit(std::string_view name_space, std::string_view key, const Value& value) {
        auto signal = object_->createSignal(SETTINGS, "SettingChanged");
        signal << std::string(name_space) << std::string(key);
        write_value(signal, value);
        object_->emitSignal(signal);
    }

    void emit_colour_scheme(std::uint32_t number, int wrapping = 0) {
        emit("org.freedesktop.appearance", "color-scheme", {Value::Kind::Uint32, number, wrapping});
    }

  private:
    // Returns a copy, so the lock is not held while the reply is written and sent.
    Value answer() {
        std::lock_guard lock(mutex_);
        return answer_;
    }

    // Declared before `object_` because the constructor builds the object from this connection.
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IObject> object_;
    std::mutex mutex_;
    // Until set_answer is called this is Uint32 0, which the mapping test expects to read as
    // light.
    Value answer_;
};

// Returns nothing if the limit passes first. The future's destructor still waits for the read to
// end, so the limit decides the verdict, not how long this call can take.
std::optional<ColourScheme> read_within(std::chrono::seconds limit) {
    auto read = std::async(std::launch::async, system_theme::read_colour_scheme);
    if (read.wait_for(limit) != std::future_status::ready) {
        return std::nullopt;
    }
    return read.get();
}

// EXPECT_EQ compares these results as pointers, which works because a given scheme always returns
// the same literal; a failure then prints the word.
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

// Of the numbers tried only 1 means dark; 0, 2 and the undefined 7 all mean light. Up to three
// extra variants are unwrapped, while a fourth, a wrong type, a missing value or an error gives
// Unknown.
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
        // One portal serves all the cases, so the answer must be in place before the read starts.
        portal.set_answer(c.answer);
        const auto answer = read_within(10s);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(name(*answer), name(c.expected))
            << "kind " << static_cast<int>(c.answer.kind) << " value " << c.answer.number
            << " wrapped " << c.answer.wrapping;
    }
}

TEST(ReadColourScheme, IsUnknownAtOnceWhenNoPortalIsRunning) {
    // The bus could activate a portal, but the one it would start never appears: asking it
    // anyway would hold start-up until the bus gives up.
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    // The program offered for activation only sleeps, so a read that set it off would still be
    // waiting when the five seconds are up.
    const auto answer = read_within(5s);
    ASSERT_TRUE(answer.has_value()) << "the read waited for a portal that is not running";
    EXPECT_EQ(*answer, ColourScheme::Unknown);
}

TEST(ReadColourScheme, IsUnknownAtOnceWithoutABus) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied because the setenv below may invalidate the pointer that getenv returned.
    const std::string restore = saved ? saved : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qq-test/bus", 1);
    const auto answer = read_within(5s);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, ColourScheme::Unknown);

    // The thread cannot connect either and ends, giving its handle back.
    auto gui = std::make_shared<gui::GuiContext>();
    system_theme::start_colour_scheme_thread(gui);
    // A count of one means that the thread has let go of its share and only this test's handle is
    // left.
    EXPECT_TRUE(eventually([&] { return gui.use_count() == 1; }));
    EXPECT_EQ(gui->theme_preference(), gui::ThemePreference::FollowSystem);

    // The null check tells a variable that was not set from one set to an empty string; the value
    // itself comes from the copy.
    if (saved) {
        setenv("DBUS_SESSION_BUS_ADDRESS", restore.c_str(), 1);
    } else {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

// Starting from Dark shows that Unknown leaves the preference as it was and does not put it back
// to following the system. The return value says whether the scheme was applied.
TEST(ApplyColourScheme, UnknownKeepsThePreference) {
    gui::GuiContext gui;
    gui.set_theme_preference(gui::ThemePreference::Dark);
    EXPECT_FALSE(system_theme::apply_colour_scheme(gui, ColourScheme::Unknown));
    EXPECT_EQ(gui.theme_preference(), gui::ThemePreference::Dark);
    EXPECT_TRUE(system_theme::apply_colour_scheme(gui, ColourScheme::Light));
    EXPECT_EQ(gui.theme_preference(), gui::ThemePreference::Light);
}

// Each test starts with the thread subscribed, the theme light and no earlier announcement
// pending. The bus is declared first so that it exists before the portal connects and outlasts it.
class ColourSchemeThread : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(bus_.address().empty());
        // Built only after the address check, and held in an optional so that a test can take the
        // portal off the bus early.
        portal_.emplace();
        gui_ = std::make_shared<gui::GuiContext>([this] { ++wakes_; });
        system_theme::start_colour_scheme_thread(gui_);
        // The thread subscribes in the background: keep announcing dark until it is seen, then
        // switch to light once so every announcement still queued has been handled.
        ASSERT_TRUE(eventually([&] {
            // A signal sent before the thread has subscribed is lost, so a single announcement
            // might never be seen.
            portal_->emit_colour_scheme(1);
            return gui_->theme_preference() == gui::ThemePreference::Dark;
        }));
        portal_->emit_colour_scheme(0);
        ASSERT_TRUE(eventually([&] { return is(gui::ThemePreference::Light); }));
    }

    bool is(gui::ThemePreference theme) const { return gui_->theme_preference() == theme; }

    PrivateBus bus_;
    std::optional<FakePortal> portal_;
    // Atomic because the wake callback can run on the following thread while a test reads the
    // count.
    std::atomic<int> wakes_{0};
    gui::GuiHandle gui_;
};

TEST_F(ColourSchemeThread, FollowsChangesAndWakesTheWindowForEach) {
    // SetUp's announcements have already caused repaints and wakes, so the checks below count from
    // here.
    const auto repaints = gui_->repaint_requests();
    const int wakes = wakes_.load();

    portal_->emit_colour_scheme(1, 2);
    ASSERT_TRUE(eventually([&] { return is(gui::ThemePreference::Dark); }));
    portal_->emit_colour_scheme(2);
    ASSERT_TRUE(eventually([&] { return is(gui::ThemePreference::Light); }));

    EXPECT_EQ(gui_->repaint_requests(), repaints + 2);
    EXPECT_EQ(wakes_.load(), wakes + 2);
}

// Four of the five signals carry a 1, which would turn the theme dark if it were taken; they fail
// on the key, the namespace, the type or the depth of wrapping. The fifth has no value at all.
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
    // The theme is light already, so only the repaint count can show that this signal was handled.
    // It also shows that applying an unchanged scheme still asks for a repaint.
    ASSERT_TRUE(eventually([&] { return gui_->repaint_requests() == repaints + 1; }));
    EXPECT_TRUE(is(gui::ThemePreference::Light));

    // And the thread still follows after them.
    portal_->emit_colour_scheme(1);
    EXPECT_TRUE(eventually([&] { return is(gui::ThemePreference::Dark); }));
}

// The portal disconnects first, while its bus still runs. Losing the bus then has to end the
// thread, which shows as the fixture holding the only remaining handle.
TEST_F(ColourSchemeThread, EndsWhenTheBusGoesAway) {
    portal_.reset();
    bus_.stop();
    EXPECT_TRUE(eventually([&] { return gui_.use_count() == 1; }));
}

} // namespace
