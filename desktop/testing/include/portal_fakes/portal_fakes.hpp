// Test helpers for code that talks to the desktop portal and the file manager: a private bus
// (a dbus-daemon of its own, exported through DBUS_SESSION_BUS_ADDRESS, so child processes
// started afterwards use it too) and a fake portal that answers "Read" and emits
// "SettingChanged" on request, a fake file manager and a fake OpenURI portal. Used by the
// colour-scheme, show-in-folder and open tests and the real-window checks.
#pragma once

#include "scratch/scratch.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace portal_fakes {

inline constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
inline constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
inline constexpr const char* SETTINGS = "org.freedesktop.portal.Settings";
inline constexpr const char* FILE_MANAGER_NAME = "org.freedesktop.FileManager1";
inline constexpr const char* FILE_MANAGER_PATH = "/org/freedesktop/FileManager1";

// A dbus-daemon of our own, reachable through DBUS_SESSION_BUS_ADDRESS while it runs. Its
// service folder offers the portal's name for activation with `activation` (a command line),
// by default a program that never claims it, as a desktop with a broken portal would; an
// empty `activation` offers no portal at all.
class PrivateBus {
  public:
    explicit PrivateBus(const std::string& activation = "/bin/sleep 60") {
        std::filesystem::create_directory(dir_ / "services");
        if (!activation.empty()) {
            std::ofstream(dir_ / "services" / "org.freedesktop.portal.Desktop.service")
                << "[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=" << activation
                << "\n";
        }
        std::ofstream(dir_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir="
            << dir_.path().string() << "</listen><servicedir>" << (dir_ / "services").string()
            << "</servicedir><policy context=\"default\"><allow send_destination=\"*\" "
               "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
               "</busconfig>\n";

        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        const std::string config = "--config-file=" + (dir_ / "bus.conf").string();
        pid_ = fork();
        if (pid_ < 0) {
            close(out[0]);
            close(out[1]);
            return;
        }
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            // It complains about resource limits it may not raise; that is noise here.
            if (int null = open("/dev/null", O_WRONLY); null >= 0) {
                dup2(null, STDERR_FILENO);
            }
            close(out[0]);
            close(out[1]);
            execlp("dbus-daemon", "dbus-daemon", config.c_str(), "--print-address", "--nofork",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') {
            line += c;
        }
        close(out[0]);
        address_ = line;
        setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }

    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    ~PrivateBus() {
        stop(); // before its folder goes
    }

    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    // Empty when the daemon could not be started.
    const std::string& address() const { return address_; }

  private:
    scratch::Folder dir_{"qq-theme-bus"};
    pid_t pid_ = -1;
    std::string address_;
};

// How a value is put on the wire: `wrapping` extra variants around the payload (the message's
// own variant not counted). Nothing leaves the body empty; Error makes "Read" answer an error.
struct Value {
    enum class Kind { Uint32, Int32, Text, Nothing, Error } kind = Kind::Uint32;
    std::uint32_t number = 0;
    int wrapping = 0;
};

inline void write_value(sdbus::Message& message, const Value& value) {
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
        message << std::to_string(value.number);
    }
    message.closeVariant();
    for (int i = 0; i < value.wrapping; ++i) {
        message.closeVariant();
    }
}

// The settings portal: "Read" answers with `answer`; `emit` sends "SettingChanged". It takes the
// portal's name only once its object answers, with the first answer set: a bus that started it
// on demand hands it the waiting call as soon as the name is taken.
class FakePortal {
  public:
    explicit FakePortal(Value first_answer = {})
        : connection_(sdbus::createSessionBusConnection()),
          object_(sdbus::createObject(*connection_, PORTAL_PATH)), answer_(first_answer) {
        object_->registerMethod(SETTINGS, "Read", "ss", "v", [this](sdbus::MethodCall call) {
            std::string name_space;
            std::string key;
            call >> name_space >> key;
            reads_.fetch_add(1);
            const Value value = answer();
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
        connection_->requestName(PORTAL_NAME);
        connection_->enterEventLoopAsync();
    }

    ~FakePortal() {
        connection_->leaveEventLoop();
        object_.reset();
    }

    // How many "Read" calls were answered so far.
    int reads() const { return reads_.load(); }

    void set_answer(Value value) {
        std::lock_guard lock(mutex_);
        answer_ = value;
    }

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
    Value answer() {
        std::lock_guard lock(mutex_);
        return answer_;
    }

    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IObject> object_;
    std::mutex mutex_;
    Value answer_;
    std::atomic<int> reads_{0};
};

// org.freedesktop.FileManager1 answering ShowItems and remembering what it was given.
class FakeFileManager {
  public:
    FakeFileManager()
        : connection_(sdbus::createSessionBusConnection(FILE_MANAGER_NAME)),
          object_(sdbus::createObject(*connection_, FILE_MANAGER_PATH)) {
        object_->registerMethod(FILE_MANAGER_NAME, "ShowItems", "ass", "",
                                [this](sdbus::MethodCall call) {
                                    std::vector<std::string> uris;
                                    std::string startup_id;
                                    call >> uris >> startup_id;
                                    {
                                        std::lock_guard lock(mutex_);
                                        uris_ = uris;
                                        startup_id_ = startup_id;
                                    }
                                    call.createReply().send();
                                });
        object_->finishRegistration();
        connection_->enterEventLoopAsync();
    }
    ~FakeFileManager() { connection_->leaveEventLoop(); }

    std::vector<std::string> uris() {
        std::lock_guard lock(mutex_);
        return uris_;
    }
    std::string startup_id() {
        std::lock_guard lock(mutex_);
        return startup_id_;
    }

  private:
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IObject> object_;
    std::mutex mutex_;
    std::vector<std::string> uris_;
    std::string startup_id_;
};

// What the fake OpenURI portal was last asked: the method, the parent, which file the
// descriptor names and whether it is read-only, and the "ask" option.
struct OpenUriCall {
    std::string method;
    std::string parent;
    std::optional<ino_t> inode;
    bool read_only = false;
    std::optional<bool> ask;
    std::optional<std::string> activation_token;
};

// The portal's OpenURI (OpenDirectory and OpenFile), remembering the last call.
class FakeOpenUri {
  public:
    FakeOpenUri()
        : connection_(sdbus::createSessionBusConnection(PORTAL_NAME)),
          object_(sdbus::createObject(*connection_, PORTAL_PATH)) {
        for (const char* method : {"OpenDirectory", "OpenFile"}) {
            object_->registerMethod(
                "org.freedesktop.portal.OpenURI", method, "sha{sv}", "o",
                [this, method](sdbus::MethodCall call) { answer(method, call); });
        }
        object_->finishRegistration();
        connection_->enterEventLoopAsync();
    }
    ~FakeOpenUri() { connection_->leaveEventLoop(); }

    std::optional<OpenUriCall> last() {
        std::lock_guard lock(mutex_);
        return last_;
    }
    std::optional<std::string> parent() {
        auto call = last();
        return call ? std::optional<std::string>(call->parent) : std::nullopt;
    }
    std::optional<ino_t> inode() {
        auto call = last();
        return call ? call->inode : std::nullopt;
    }
    bool read_only() {
        auto call = last();
        return call && call->read_only;
    }

  private:
    void answer(const char* method, sdbus::MethodCall& call) {
        OpenUriCall seen;
        seen.method = method;
        sdbus::UnixFd fd;
        std::map<std::string, sdbus::Variant> options;
        call >> seen.parent >> fd >> options;
        struct stat info {};
        if (::fstat(fd.get(), &info) == 0) {
            seen.inode = info.st_ino;
        }
        seen.read_only = (::fcntl(fd.get(), F_GETFL) & O_ACCMODE) == O_RDONLY;
        if (auto ask = options.find("ask"); ask != options.end()) {
            seen.ask = ask->second.get<bool>();
        }
        if (auto token = options.find("activation_token"); token != options.end()) {
            seen.activation_token = token->second.get<std::string>();
        }
        {
            std::lock_guard lock(mutex_);
            last_ = std::move(seen);
        }
        auto reply = call.createReply();
        reply << sdbus::ObjectPath("/org/freedesktop/portal/desktop/request/1_1/t");
        reply.send();
    }

    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IObject> object_;
    std::mutex mutex_;
    std::optional<OpenUriCall> last_;
};

} // namespace portal_fakes
