// The folder chooser thread and its three ways of asking.
#include "desktop/folder_chooser.hpp"

#include "desktop/portal.hpp"
#include "spawn/spawn.hpp"
#include "textkit/escape.hpp"
#include "threadname/threadname.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace desktop {

namespace {

namespace fs = std::filesystem;

constexpr const char* FILE_CHOOSER = "org.freedesktop.portal.FileChooser";
constexpr const char* REQUEST = "org.freedesktop.portal.Request";
// How long one wait for the portal's answer lasts before a stop request is looked at, and how
// often the portal is asked whether it still runs.
constexpr int POLL_MS = 100;
constexpr std::chrono::milliseconds OWNER_CHECK{1000};
// This bounds only the reply that carries the request handle; the time the user spends in the
// dialog is not limited by it.
constexpr std::chrono::seconds OPEN_FILE_TIMEOUT{10};

using Kind = ChooserReason::Kind;

// The sentence is taken before the reason is moved into the list, because text() reads the program
// and detail that the move would empty. Each failure starts with exactly one reason; choose_folder
// joins the sentences and lists of several.
std::unexpected<ChooserError> failed(ChooserReason reason) {
    std::string why = reason.text();
    return std::unexpected(ChooserError{std::move(why), {std::move(reason)}});
}

// Callers pass the detail first, while ChooserReason holds the program before it, so the two
// strings swap places here.
std::unexpected<ChooserError> failed(Kind kind, std::string detail = {}, std::string program = {}) {
    return failed(ChooserReason{kind, std::move(program), std::move(detail)});
}

// The request object's path is known before the call, so the answer cannot be missed.
std::string request_path(const std::string& unique_name, const std::string& token) {
    // The bus name becomes one path element: ":1.42" loses its colon and turns into "1_42". With
    // the token "quirebox_query_77_1" the result is portal::PATH followed by
    // "/request/1_42/quirebox_query_77_1".
    std::string sender = unique_name.substr(unique_name.starts_with(':') ? 1 : 0);
    for (char& c : sender) {
        if (c == '.') {
            c = '_';
        }
    }
    return std::string(portal::PATH) + "/request/" + sender + "/" + token;
}

// The process id and an atomic counter keep tokens distinct between processes and between chooser
// threads of one process. The token ends up in an object path, so it may hold only letters, digits
// and underscores.
std::string next_token() {
    static std::atomic<unsigned> counter{0};
    return "quirebox_query_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

// Filled by the signal handler and read by the loop in choose_with_portal. Both run on the same
// thread, since handlers are called from processPendingRequest, so no lock is needed.
struct Response {
    bool arrived = false;
    std::uint32_t code = 2;
    std::vector<std::string> uris;
};

// The handler keeps a reference to `response`, which must therefore outlive the proxy. Two proxies
// may share one response; whichever hears the signal fills it.
void listen(sdbus::IProxy& proxy, Response& response) {
    proxy.registerSignalHandler(REQUEST, "Response", [&response](sdbus::Signal& signal) {
        std::map<std::string, sdbus::Variant> results;
        signal >> response.code >> results;
        // A cancelled dialog need not send any "uris", and one of another type would make get()
        // throw. In both cases the list stays empty.
        if (auto it = results.find("uris");
            it != results.end() && it->second.containsValueOfType<std::vector<std::string>>()) {
            response.uris = it->second.get<std::vector<std::string>>();
        }
        // Set last, because the waiting loop ends on this flag and then reads the code and the
        // list.
        response.arrived = true;
    });
    proxy.finishRegistration();
}

// Asks the portal to close the dialog of `request`. The answer is not awaited: a request that
// does not exist (yet) or a failure leaves at most the dialog open for the user to close.
void close_dialog(sdbus::IProxy& request) {
    try {
        request.callMethod("Close").onInterface(REQUEST).dontExpectReply();
    } catch (const sdbus::Error&) {
    }
}

// Runs `argv` with standard output on a pipe; the exit status and what it printed.
std::expected<std::pair<int, std::string>, ChooserReason>
run_program(const std::vector<std::string>& argv, ChooserProcess* process) {
    // With a ChooserProcess the child can be ended from another thread; without one, nothing here
    // can interrupt it.
    auto child = process ? process->start(argv) : spawn::start(argv, true);
    if (!child) {
        if (child.error() == std::errc::no_such_file_or_directory) {
            return std::unexpected(ChooserReason{Kind::NotInstalled, argv[0], {}});
        }
        return std::unexpected(ChooserReason{Kind::ProgramError, argv[0], child.error().message()});
    }
    // The output is read before the child is waited for. A child blocked on a full pipe could not
    // exit, and waiting first would then hang both sides.
    std::string output = spawn::read_all(child->output);
    int status = process ? process->wait(child->pid) : spawn::collect(child->pid);
    // A child ended by ChooserProcess::stop also comes through here, as signal 15, unless it
    // handles SIGTERM and exits by itself.
    if (!WIFEXITED(status)) {
        return std::unexpected(
            ChooserReason{Kind::EndedBySignal, argv[0], std::to_string(WTERMSIG(status))});
    }
    return std::pair{WEXITSTATUS(status), std::move(output)};
}

} // namespace

std::expected<spawn::Child, std::error_code>
ChooserProcess::start(const std::vector<std::string>& argv) {
    // The lock is held from the check until the pid is recorded. A concurrent stop() therefore
    // either comes first, and nothing is started, or comes later and finds a pid to signal.
    std::lock_guard lock(mutex_);
    if (stopped_) {
        return std::unexpected(std::make_error_code(std::errc::operation_canceled));
    }
    auto child = spawn::start(argv, true);
    if (child) {
        pid_ = child->pid;
    }
    return child;
}

int ChooserProcess::wait(pid_t pid) {
    // Ended but not collected, the pid cannot belong to anyone else while `stop` may signal it.
    spawn::wait_ended(pid);
    {
        // Taking the lock waits out a stop() that is just sending its signal. Only after the pid
        // is forgotten may collect() release it for reuse, so these two steps must keep their
        // order.
        std::lock_guard lock(mutex_);
        pid_ = -1;
    }
    return spawn::collect(pid);
}

// The flag is never cleared again, so every later start() is refused as well. The child is only
// asked to end; the thread inside wait() still collects it.
void ChooserProcess::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
    }
}

bool ChooserProcess::stopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
}

PendingChooser::PendingChooser(OneShotReceiver<FolderAnswer> answer,
                               std::shared_ptr<ChooserProcess> process, std::jthread thread)
    : answer_(std::move(answer)), process_(std::move(process)), thread_(std::move(thread)) {}

// The running chooser is ended before its members are replaced. Move-assigning the jthread alone
// would also request a stop and join, but with the child program left running that join could last
// until the user closes the dialog. The moved-from object has no process and no joinable thread,
// so its own end() does nothing.
PendingChooser& PendingChooser::operator=(PendingChooser&& other) noexcept {
    if (this != &other) {
        end();
        answer_ = std::move(other.answer_);
        process_ = std::move(other.process_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

PendingChooser::~PendingChooser() {
    end();
}

// There are two ways to stop because there are two kinds of dialog: the process handle ends zenity
// or kdialog, and the stop token ends the portal's waiting loop. Both must be used before the
// join, since which of them the thread is in is not known here.
void PendingChooser::end() noexcept {
    if (process_) {
        process_->stop();
        process_.reset();
    }
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

std::optional<fs::path> path_from_file_uri(std::string_view uri) {
    constexpr std::string_view scheme = "file://";
    if (!uri.starts_with(scheme)) {
        return std::nullopt;
    }
    uri.remove_prefix(scheme.size());
    if (uri.starts_with("localhost/")) {
        // Only the host is removed; the slash after it stays as the root of the path.
        uri.remove_prefix(std::string_view("localhost").size());
    }
    if (!uri.starts_with('/')) {
        return std::nullopt; // another host
    }
    std::string path;
    for (std::size_t i = 0; i < uri.size(); ++i) {
        using textkit::hex_digit_value;
        // An escape is decoded only when two hex digits follow: "%2F" gives 2 * 16 + 15 = 47, a
        // slash. A cut-off "%4" at the end or a "%zz" is copied as it stands. Bytes are decoded
        // one by one, so "%C3%A9" becomes the two bytes of a UTF-8 letter.
        if (uri[i] == '%' && i + 2 < uri.size() && hex_digit_value(uri[i + 1]) >= 0 &&
            hex_digit_value(uri[i + 2]) >= 0) {
            path.push_back(
                static_cast<char>(hex_digit_value(uri[i + 1]) * 16 + hex_digit_value(uri[i + 2])));
            // Skips the two digits; the loop's own increment skips the percent sign.
            i += 2;
        } else {
            path.push_back(uri[i]);
        }
    }
    return fs::path(path);
}

// A path means a folder was chosen, an empty optional that the user declined, and an error that
// choose_folder should try the next way. The connection has no event loop thread: signals and
// replies are handled only while the loop below processes them.
ChooserOutcome choose_with_portal(const ChooserRequest& request, std::stop_token stop) {
    try {
        auto connection = sdbus::createSessionBusConnection();
        auto bus = portal::bus_proxy(*connection);
        if (!bus) {
            return failed(Kind::PortalError, bus.error().text());
        }
        // A desktop usually starts its portal on first use.
        auto reach = portal::reach(**bus);
        if (!reach) {
            return failed(Kind::PortalError, reach.error().text());
        }
        if (*reach == portal::Reach::Absent) {
            return failed(Kind::NoPortal);
        }
        std::string token = next_token();
        Response response;
        // The subscription is in place before OpenFile is called, and `response` is declared
        // before the proxies so that it is destroyed after them.
        auto expected_request = sdbus::createProxy(
            *connection, portal::NAME, request_path(connection->getUniqueName(), token));
        listen(*expected_request, response);

        std::map<std::string, sdbus::Variant> options;
        options["handle_token"] = sdbus::Variant(token);
        options["directory"] = sdbus::Variant(true);
        options["modal"] = sdbus::Variant(true);
        if (request.start) {
            // A byte string with its terminating NUL, as the portal expects.
            const std::string& native = request.start->native();
            std::vector<std::uint8_t> bytes(native.begin(), native.end());
            bytes.push_back(0);
            options["current_folder"] = sdbus::Variant(bytes);
        }
        // OpenFile answers at once with the request handle; the dialog's answer comes later as a
        // signal. A portal that is being started on demand gets a while, not forever. The call
        // is answered in the loop below, so a stop request is seen while it is under way too.
        std::optional<sdbus::ObjectPath> handle;
        // The reply's callback only stores the error; the loop throws it, so that it reaches the
        // catch at the end of this function. Both variables are declared before `desktop` because
        // the callback refers to them while the call is pending.
        std::optional<sdbus::Error> call_error;
        // Portals older than version 0.9 choose their own request path.
        std::unique_ptr<sdbus::IProxy> other_request;
        auto desktop = sdbus::createProxy(*connection, portal::NAME, portal::PATH);
        desktop->callMethodAsync("OpenFile")
            .onInterface(FILE_CHOOSER)
            .withTimeout(OPEN_FILE_TIMEOUT)
            .withArguments(request.parent_window, request.title, options)
            .uponReplyInvoke([&](const sdbus::Error* error, sdbus::ObjectPath path) {
                if (error != nullptr) {
                    call_error = *error;
                } else {
                    handle = std::move(path);
                }
            });

        auto last_check = std::chrono::steady_clock::now();
        // Each turn looks at a failed call, a differing request path and a stop request before it
        // handles one bus message, and sleeps only when no message is left.
        while (!response.arrived) {
            if (call_error) {
                throw *call_error;
            }
            if (handle && !other_request && *handle != expected_request->getObjectPath()) {
                // Listening makes bus calls of its own: not from inside the reply's callback.
                other_request = sdbus::createProxy(*connection, portal::NAME, *handle);
                listen(*other_request, response);
            }
            if (stop.stop_requested()) {
                close_dialog(other_request ? *other_request : *expected_request);
                return failed(Kind::DialogClosed);
            }
            // Everything already queued is handled before poll(). A message the library has read
            // from the socket no longer makes the descriptor readable, so polling first could
            // sleep although the answer is there.
            if (connection->processPendingRequest()) {
                continue;
            }
            auto poll_data = connection->getEventLoopPollData();
            pollfd fd{poll_data.fd, poll_data.events, 0};
            // The short wait also brings the loop back to processPendingRequest, where the library
            // notices that the OpenFile timeout has run out.
            poll(&fd, 1, POLL_MS);
            if (auto now = std::chrono::steady_clock::now(); now - last_check >= OWNER_CHECK) {
                last_check = now;
                // A portal that dies while its dialog is open never answers.
                auto running = portal::running(**bus);
                if (!running) {
                    return failed(Kind::PortalError, running.error().text());
                }
                if (!*running) {
                    return failed(Kind::PortalGone);
                }
            }
        }
        // An empty path counts as an answer, so choose_folder stops there and a cancelled dialog
        // is not followed by zenity's.
        if (response.code != 0) {
            return std::optional<fs::path>(); // 1: cancelled; 2: ended some other way
        }
        // The first URI that names a local path wins; those on other hosts are passed over.
        for (const auto& uri : response.uris) {
            if (auto path = path_from_file_uri(uri)) {
                return std::optional<fs::path>(std::move(*path));
            }
        }
        return failed(Kind::NoLocalFolder);
    } catch (const sdbus::Error& e) {
        return failed(Kind::PortalError, e.getName() + ": " + e.getMessage());
    }
}

ChooserOutcome choose_with_program(const std::vector<std::string>& argv, ChooserProcess* process) {
    auto ran = run_program(argv, process);
    if (!ran) {
        return failed(std::move(ran.error()));
    }
    auto [status, output] = std::move(*ran);
    // Status 1 is taken as the user's cancel for both programs. Any other non-zero status is a
    // failure and lets choose_folder go on to the next way.
    if (status == 1) {
        return std::optional<fs::path>();
    }
    if (status != 0) {
        return failed(Kind::EndedWithStatus, std::to_string(status), argv[0]);
    }
    // Only the one newline the program adds is removed, since a folder name may itself end in a
    // newline.
    if (output.ends_with('\n')) {
        output.pop_back();
    }
    if (output.empty()) {
        return std::optional<fs::path>();
    }
    return std::optional<fs::path>(fs::path(output));
}

// The program and detail are used only by the kinds that need them, for example "zenity: ended
// with status 5". The last return is reached only for a value outside the enumeration.
std::string ChooserReason::text() const {
    switch (kind) {
    case Kind::PortalError:
        return "the desktop portal: " + detail;
    case Kind::NoPortal:
        return "no desktop portal on the session bus";
    case Kind::DialogClosed:
        return "the folder chooser was closed";
    case Kind::PortalGone:
        return "the desktop portal went away";
    case Kind::NoLocalFolder:
        return "the desktop portal answered no local folder";
    case Kind::NotInstalled:
        return program + ": not installed";
    case Kind::ProgramError:
        return program + ": " + detail;
    case Kind::EndedBySignal:
        return program + ": ended by signal " + detail;
    case Kind::EndedWithStatus:
        return program + ": ended with status " + detail;
    }
    return detail;
}

std::vector<std::string> zenity_command(const ChooserRequest& request) {
    // Title and option form one argument, so a title that begins with a dash is not read as an
    // option.
    std::vector<std::string> argv = {"zenity", "--file-selection", "--directory",
                                     "--title=" + request.title};
    if (request.start) {
        // The trailing slash makes zenity open the folder rather than select it in its parent.
        argv.push_back("--filename=" + (*request.start / "").string());
    }
    return argv;
}

// Without a start folder kdialog is given ".", the working directory.
std::vector<std::string> kdialog_command(const ChooserRequest& request) {
    return {"kdialog", "--title", request.title, "--getexistingdirectory",
            request.start ? request.start->string() : std::string(".")};
}

// Tries the portal, then zenity, then kdialog, and returns the first outcome that is not an error.
// If all fail, the texts are joined in that order, such as "no desktop portal on the session bus;
// zenity: not installed; kdialog: not installed". A stop before the first way gives an error with
// no reasons.
FolderAnswer choose_folder(const ChooserRequest& request, ChooserProcess* process,
                           std::stop_token stop) {
    ChooserError all;
    for (int way = 0; way < 3; ++way) {
        if ((process != nullptr && process->stopped()) || stop.stop_requested()) {
            break; // the window has closed: nobody waits for a dialog any more
        }
        ChooserOutcome outcome = way == 0 ? choose_with_portal(request, stop)
                                 : way == 1
                                     ? choose_with_program(zenity_command(request), process)
                                     : choose_with_program(kdialog_command(request), process);
        if (outcome) {
            return outcome;
        }
        if (!all.why.empty()) {
            all.why += "; ";
        }
        all.why += outcome.error().text();
        for (ChooserReason& reason : outcome.error().reasons) {
            all.reasons.push_back(std::move(reason));
        }
    }
    return std::unexpected(std::move(all));
}

// The thread owns the request and the sender, and shares the ChooserProcess with the returned
// object, so either side may let go of it first. Nothing is returned when the thread cannot be
// started.
std::optional<PendingChooser> PendingChooser::start(ChooserRequest request) {
    auto [sender, receiver] = make_oneshot<FolderAnswer>();
    auto process = std::make_shared<ChooserProcess>();
    std::jthread thread;
    try {
        thread = std::jthread([sender = std::move(sender), request = std::move(request),
                               process](std::stop_token stop) mutable {
            threadname::name_current_thread("quirebox-query dialog");
            // Nobody waiting: dropped.
            const bool sent = sender.send(choose_folder(request, process.get(), stop));
            // The wake callback is optional. It runs after the answer is sent, so that whoever it
            // wakes finds the answer waiting.
            if (sent && request.wake && !stop.stop_requested()) {
                request.wake();
            }
        });
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    return PendingChooser(std::move(receiver), std::move(process), std::move(thread));
}

} // namespace desktop
