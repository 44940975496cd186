// The folder chooser over a real session bus: a private dbus-daemon and a fake desktop portal
// that answers FileChooser.OpenFile with a Response signal on the request object, as the real
// xdg-desktop-portal does.
#include "chooser_fixture.hpp"
#include "desktop/folder_chooser.hpp"
#include "portal_fakes/portal_fakes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <thread>

namespace {

// Runs the folder chooser against a scripted portal object on a private session bus and checks
// both sides of the exchange: what the chooser asked for and what it made of the answer.
// FakeFileChooser is given one fixed Answer, serves OpenFile from its own event loop thread and
// records the arguments under a mutex, and the test thread reads them as copies. The fixture's bus
// has to run before a fake is constructed, since the constructor claims the portal's name there.
constexpr const char* FILE_CHOOSER = "org.freedesktop.portal.FileChooser";
constexpr const char* REQUEST = "org.freedesktop.portal.Request";

// The arguments of one OpenFile call. An option the caller left out keeps its default, so a
// missing directory reads as false and a missing current_folder as an empty string.
struct Seen {
    std::string parent;
    std::string title;
    bool directory = false;
    std::string current_folder; // with its terminating NUL
    std::string token;
};

// Claims the portal's name on the private bus and answers every OpenFile the same way.
class FakeFileChooser {
  public:
    // Chosen sends response code 0 with the URI and Cancelled code 1 with no results. Error fails
    // the OpenFile call itself, so no request object is made, while Never makes the request but
    // sends no Response.
    enum class Answer { Chosen, Cancelled, Error, Never };

    FakeFileChooser(Answer answer, std::string uri)
        : answer_(answer), uri_(std::move(uri)),
          connection_(sdbus::createSessionBusConnection(portal_fakes::PORTAL_NAME)) {
        portal_ = sdbus::createObject(*connection_, portal_fakes::PORTAL_PATH);
        portal_->registerMethod(FILE_CHOOSER, "OpenFile", "ssa{sv}", "o",
                                [this](sdbus::MethodCall call) { open_file(std::move(call)); });
        portal_->finishRegistration();
        // Started last: from here on open_file may run on the connection's thread, so the object
        // has to be fully registered by now.
        connection_->enterEventLoopAsync();
    }
    // Ends the loop thread before the members are destroyed. mutex_ and seen_ are declared after
    // connection_ and so go before it; a handler still running would use them after their end.
    ~FakeFileChooser() { connection_->leaveEventLoop(); }

    Seen seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // Whether the dialog's request was closed (Request.Close).
    bool closed() {
        std::lock_guard lock(mutex_);
        return closed_;
    }

  private:
    void open_file(sdbus::MethodCall call) {
        std::string parent;
        std::string title;
        std::map<std::string, sdbus::Variant> options;
        call >> parent >> title >> options;
        Seen seen;
        seen.parent = parent;
        seen.title = title;
        // operator[] would insert an empty Variant for a missing key, and get() on that fails, so
        // each option is looked for first.
        if (options.contains("directory")) {
            seen.directory = options["directory"].get<bool>();
        }
        if (options.contains("current_folder")) {
            // The folder arrives as an array of bytes, not as a D-Bus string; copying the whole
            // range keeps the terminating NUL for the test to compare.
            auto bytes = options["current_folder"].get<std::vector<std::uint8_t>>();
            seen.current_folder.assign(bytes.begin(), bytes.end());
        }
        if (options.contains("handle_token")) {
            seen.token = options["handle_token"].get<std::string>();
        }
        {
            std::lock_guard lock(mutex_);
            // Stored before any reply goes out, so once the chooser has its answer the test finds
            // the request recorded.
            seen_ = seen;
        }
        if (answer_ == Answer::Error) {
            call.createErrorReply(sdbus::Error("org.freedesktop.DBus.Error.Failed", "no backend"))
                .send();
            return;
        }
        // The request's path is made from the caller's bus name, without its colon and with dots
        // as underscores, and its token: sender :1.5 with token t gives /request/1_5/t under the
        // portal's path. A caller can work this out beforehand and listen for the Response in
        // time.
        std::string sender = call.getSender().substr(1);
        for (char& c : sender) {
            c = c == '.' ? '_' : c;
        }
        sdbus::ObjectPath handle(std::string(portal_fakes::PORTAL_PATH) + "/request/" + sender +
                                 "/" + seen.token);
        auto reply = call.createReply();
        reply << handle;
        reply.send();

        // Kept in a member because the request has to outlive this handler: a Close can come much
        // later, and destroying the object would take it off the bus.
        request_ = sdbus::createObject(*connection_, handle);
        request_->registerSignal(REQUEST, "Response", "ua{sv}");
        request_->registerMethod(REQUEST, "Close", "", "", [this](sdbus::MethodCall close) {
            {
                std::lock_guard lock(mutex_);
                closed_ = true;
            }
            close.createReply().send();
        });
        request_->finishRegistration();
        if (answer_ == Answer::Never) {
            return; // the dialog stays open until the user or the program closes it
        }
        std::map<std::string, sdbus::Variant> results;
        std::uint32_t code = 1;
        if (answer_ == Answer::Chosen) {
            code = 0;
            results["uris"] = sdbus::Variant(std::vector<std::string>{uri_});
        }
        // The argument types have to match the registered signature ua{sv}, hence the unsigned
        // 32-bit code and the map of variants, which is sent empty on a cancel.
        request_->emitSignal("Response").onInterface(REQUEST).withArguments(code, results);
    }

    Answer answer_;
    std::string uri_;
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IObject> portal_;
    std::unique_ptr<sdbus::IObject> request_;
    std::mutex mutex_;
    Seen seen_;
    bool closed_ = false;
};

// Checks the condition first and then about every 5 ms for up to ten seconds. It runs on the
// calling thread while the fake works on its own, so the condition has to read through locking
// accessors such as seen() and closed().
bool eventually(const std::function<bool()>& condition) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class PortalChooser : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address().empty()) << "no dbus-daemon";
        // The names hold a blank and an umlaut, so the chosen URI matches only once %20 and the
        // two UTF-8 bytes %C3%A4 have been decoded.
        std::filesystem::create_directory(scratch.path() / "start dir");
        std::filesystem::create_directory(scratch.path() / "picked ä");
    }
    portal_fakes::PrivateBus bus;
    app_test::Scratch scratch;
};

TEST_F(PortalChooser, AsksForOneFolderAndTakesTheChosenUri) {
    FakeFileChooser portal(FakeFileChooser::Answer::Chosen,
                           "file://" + scratch.path().string() + "/picked%20%C3%A4");
    desktop::ChooserRequest request{"Ordner wählen", scratch.path() / "start dir", "x11:1e00007"};
    auto outcome = desktop::choose_with_portal(request);
    ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
    // The outer value says that the dialog worked, the inner one that a folder was chosen; a
    // cancel has the first without the second.
    ASSERT_TRUE(outcome->has_value());
    EXPECT_EQ(**outcome, scratch.path() / "picked ä");
    Seen seen = portal.seen();
    EXPECT_EQ(seen.title, "Ordner wählen");
    EXPECT_EQ(seen.parent, "x11:1e00007");
    EXPECT_TRUE(seen.directory);
    // The NUL is added as a counted string, because appending the literal "\0" would add nothing.
    EXPECT_EQ(seen.current_folder, (scratch.path() / "start dir").string() + std::string(1, '\0'));
    EXPECT_FALSE(seen.token.empty());
}

TEST_F(PortalChooser, ACancelIsNoFolder) {
    FakeFileChooser portal(FakeFileChooser::Answer::Cancelled, "");
    auto outcome = desktop::choose_with_portal({"Choose a folder", std::nullopt});
    ASSERT_TRUE(outcome.has_value()) << outcome.error().text();
    EXPECT_FALSE(outcome->has_value());
    EXPECT_EQ(portal.seen().current_folder, "");
}

TEST_F(PortalChooser, APortalThatFailsFallsBackToZenity) {
    FakeFileChooser portal(FakeFileChooser::Answer::Error, "");
    std::string address = bus.address();
    app_test::FakeChooser zenity; // also hides the bus: put it back for the portal
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    zenity.answer((scratch.path() / "picked ä").string() + "\n", 0);
    desktop::FolderAnswer answer = desktop::choose_folder({"Choose a folder", std::nullopt});
    ASSERT_TRUE(answer.has_value() && answer->has_value());
    EXPECT_EQ(**answer, scratch.path() / "picked ä");
    EXPECT_EQ(portal.seen().title, "Choose a folder"); // the portal was asked first
}

TEST_F(PortalChooser, DroppingAChooserWithTheDialogOpenClosesItAndEndsItsThread) {
    FakeFileChooser portal(FakeFileChooser::Answer::Never, "");
    auto pending = desktop::PendingChooser::start({"Choose a folder", std::nullopt});
    ASSERT_TRUE(pending);
    // The drop below must come after OpenFile has reached the portal, or there would be no dialog
    // to close; a recorded token shows that it has.
    ASSERT_TRUE(eventually([&] { return !portal.seen().token.empty(); }));
    std::optional<desktop::FolderAnswer> answer;
    EXPECT_EQ(pending->try_receive(answer),
              desktop::OneShotReceiver<desktop::FolderAnswer>::Status::Pending);

    pending.reset(); // the window closes: this returns once the thread has ended
    EXPECT_TRUE(eventually([&] { return portal.closed(); })) << "the dialog was left open";
}

} // namespace
