// The watching scan worker. Events are gathered by path until the burst is quiet (or has gone on
// for LIVE_BATCH_MOST), then every path that is due is looked at as the walk would look at it:
// the entries recorded at and under it are dropped and whatever is there now is read again. The
// run's bound (its limit, the row cap) is kept as a new run would keep it: rows past it are cut
// with everything after them, and a bounded run that loses a row walks the folder again, since
// what lies past its end was never read.
#include "live_watch.hpp"

#include "reading.hpp"
#include "walk_open.hpp"

#include "qbox/file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>
#include <unordered_map>

namespace query::detail {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t FOLDER_EVENTS = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MODIFY |
                                        IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                        IN_MOVE_SELF | IN_EXCL_UNLINK | IN_ONLYDIR;
// Progress is sent at most this often while a batch is read.
constexpr std::chrono::milliseconds PROGRESS_EVERY{100};

void wake_up(const Wake& wake) {
    if (wake) {
        wake();
    }
}

// Closes a descriptor on every way out.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    void reset() {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = -1;
    }
};

// A path that had events and waits to be looked at.
struct Pending {
    Clock::time_point last;
    bool closed = false; // the last event finished a change (closed after writing, moved, gone)
};

// What the walk would find at one path: a candidate to read or a skip, in walk order.
struct Finding {
    std::string relative;
    std::optional<std::string> skip;
};

} // namespace

struct LiveWatch::Impl {
    Impl(ScanOptions scan_options, Sender<LiveMessage> live_sender, Wake wake_up_call)
        : options(std::move(scan_options)), sender(std::move(live_sender)),
          wake(std::move(wake_up_call)) {}

    std::string source;
    bool recursive = false;
    ScanOptions options;
    Sender<LiveMessage> sender;
    Wake wake;
    LiveRecorder recorder;

    Descriptor inotify;
    Descriptor stop_event;
    int root_watch = -1;
    std::unordered_map<int, std::string> folders; // watch -> folder relative to the source
    WatchState state;
    bool limit_reached = false;

    // After the run: what the receiver's rows are (path -> fingerprint), and the run's bound.
    std::map<std::string, std::uint64_t, WalkLess> shown;
    std::optional<std::size_t> bound;    // the most rows a new run would give
    bool bounded = false;                // the run stopped at `bound`: past `frontier` is unread
    std::optional<std::string> frontier; // the last row of a bounded run
    std::uint64_t held_more_than = 0;
    Summary last_summary;
    std::optional<KeyCatalog> last_keys;
    std::map<std::string, Pending, WalkLess> pending;
    Clock::time_point burst_start;
    Clock::time_point last_event;
    bool rescan = false; // the event queue overflowed: what changed is not known
    std::optional<Clock::time_point> unmark_at;

    // --- watching folders ---------------------------------------------------------------

    std::optional<std::string_view> network(const std::string& full) const {
        long type = 0;
        if (options.file_system_type) {
            type = *options.file_system_type;
        } else {
            struct statfs info {};
            if (::statfs(full.c_str(), &info) != 0) {
                return std::nullopt;
            }
            type = static_cast<long>(info.f_type);
        }
        return network_file_system(type);
    }

    bool room_for_watch() const {
        return !limit_reached && (!options.most_watches || folders.size() < *options.most_watches);
    }

    // The subfolders of `full` that the walk would enter: not links.
    static std::vector<std::string> subfolders(const std::string& full) {
        std::vector<std::string> names;
        DIR* dir = ::opendir(full.c_str());
        if (dir == nullptr) {
            return names;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            bool folder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat meta {};
                folder = ::fstatat(::dirfd(dir), entry->d_name, &meta, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISDIR(meta.st_mode);
            }
            if (folder) {
                names.emplace_back(name);
            }
        }
        ::closedir(dir);
        return names;
    }

    // Watches the folder `relative` and, in a recursive run, every folder under it; what does
    // not fit the system's limit, or lies on a network file system, is counted instead.
    void watch_tree(const std::string& relative) {
        std::vector<std::string> stack{relative};
        while (!stack.empty()) {
            std::string folder = std::move(stack.back());
            stack.pop_back();
            const std::string full = join_path(source, folder);
            if (!folder.empty() && network(full)) {
                ++state.unwatched_network;
                continue; // nor what lies under it, which is on the same file system
            }
            bool watched = false;
            if (room_for_watch()) {
                const std::uint32_t mask = FOLDER_EVENTS | (folder.empty() ? 0 : IN_DONT_FOLLOW);
                const int watch = ::inotify_add_watch(inotify.fd, full.c_str(), mask);
                if (watch >= 0) {
                    folders[watch] = folder;
                    if (folder.empty()) {
                        root_watch = watch;
                    }
                    watched = true;
                } else if (errno == ENOSPC) {
                    limit_reached = true;
                } else if (folder.empty()) {
                    state.kind = WatchState::Kind::CannotWatch;
                    state.why = std::error_code(errno, std::system_category()).message();
                    return;
                } else {
                    continue; // gone or not readable: the walk says so itself
                }
            }
            if (!watched) {
                ++state.unwatched_limit;
            }
            if (recursive) {
                for (const std::string& name : subfolders(full)) {
                    stack.push_back(join_path(folder, name));
                }
            }
        }
    }

    // Forgets the watches of `relative` and the folders under it (moved away or removed).
    void unwatch_tree(const std::string& relative) {
        for (auto it = folders.begin(); it != folders.end();) {
            if (it->second == relative || is_under(it->second, relative)) {
                ::inotify_rm_watch(inotify.fd, it->first);
                it = folders.erase(it);
            } else {
                ++it;
            }
        }
    }

    void open(const ScanState& scan) {
        source = scan.query.source;
        recursive = scan.query.recursive;
        const WalkRules& rules = options.walk;
        if (rules.max_depth || !rules.excludes.empty() || rules.follow_links ||
            !rules.more_sources.empty() || rules.absolute_paths) {
            // Looking again at one path as the walk would is done for the plain walk only.
            state.kind = WatchState::Kind::CannotWatch;
            state.why = "the walk's own rules (depth, excludes, links, more folders) are not "
                        "followed";
            return;
        }
        if (auto kind = network(source)) {
            state.kind = WatchState::Kind::NetworkFs;
            state.why = std::string(*kind);
            return;
        }
        inotify.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        stop_event.fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (inotify.fd < 0 || stop_event.fd < 0) {
            state.kind = WatchState::Kind::CannotWatch;
            state.why = std::error_code(errno, std::system_category()).message();
            inotify.reset();
            return;
        }
        watch_tree("");
        if (state.kind != WatchState::Kind::Live) {
            inotify.reset();
        }
    }

    void send_state() {
        if (sender.send(state)) {
            wake_up(wake);
        }
    }

    // --- events -----------------------------------------------------------------------

    void note(const std::string& path, bool closed, Clock::time_point now) {
        if (pending.empty()) {
            burst_start = now;
        }
        Pending& entry = pending[path];
        entry.last = now;
        entry.closed = closed;
    }

    // Reads every event waiting; false once the folder itself is gone.
    bool read_events() {
        alignas(inotify_event) char buffer[64 * 1024];
        const Clock::time_point now = Clock::now();
        while (true) {
            const ssize_t got = ::read(inotify.fd, buffer, sizeof buffer);
            if (got <= 0) {
                return true;
            }
            last_event = now;
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                at += sizeof(inotify_event) + event->len;
                if (!take_event(*event, now)) {
                    return false;
                }
            }
        }
    }

    bool take_event(const inotify_event& event, Clock::time_point now) {
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
            rescan = true;
            if (pending.empty()) {
                burst_start = now;
            }
            pending[""] = Pending{now, true};
            return true;
        }
        auto folder = folders.find(event.wd);
        if (folder == folders.end()) {
            return true; // a watch given up since
        }
        if (event.wd == root_watch &&
            (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) != 0) {
            return false;
        }
        if ((event.mask & IN_IGNORED) != 0) {
            folders.erase(folder);
            return true;
        }
        if (event.len == 0) {
            if ((event.mask & IN_UNMOUNT) != 0) {
                note(folder->second, true, now);
            }
            return true;
        }
        const std::string path = join_path(folder->second, event.name);
        if ((event.mask & IN_ISDIR) != 0) {
            if (!recursive) {
                return true; // the walk never enters it
            }
            if ((event.mask & (IN_MOVED_FROM | IN_DELETE)) != 0) {
                unwatch_tree(path);
            }
            if ((event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
                const WatchState before = state;
                watch_tree(path);
                if (state != before) {
                    send_state(); // more folders left unwatched
                }
            }
            // A folder being filled waits for quiet; one moved in or out is done.
            note(path, (event.mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE)) != 0, now);
            return true;
        }
        const bool closed =
            (event.mask & (IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE | IN_ATTRIB)) !=
            0;
        note(path, closed, now);
        return true;
    }

    // --- looking again ----------------------------------------------------------------

    // What the walk finds at `relative` now, as next_file would find it there.
    void survey(const std::string& relative, std::vector<Finding>& out,
                const std::stop_token& stop) const {
        const std::string full = join_path(source, relative);
        const std::string_view name = std::string_view(relative).substr(relative.rfind('/') + 1);
        struct stat link {};
        if (::lstat(full.c_str(), &link) != 0) {
            if (errno != ENOENT && errno != ENOTDIR) {
                out.push_back({relative, std::string("cannot read")});
            }
            return;
        }
        if (S_ISREG(link.st_mode) && has_container_extension(name)) {
            out.push_back({relative, std::nullopt});
            return;
        }
        struct stat meta {};
        if (::stat(full.c_str(), &meta) != 0) {
            out.push_back({relative, std::string("cannot read")});
            return;
        }
        if (S_ISDIR(meta.st_mode)) {
            if (S_ISLNK(link.st_mode) || !recursive) {
                return;
            }
            auto walk = start_walk(full, true);
            if (!walk) {
                out.push_back({relative, "cannot list directory: " + walk.error().message()});
                return;
            }
            std::vector<SkipNotice> skips;
            while (!stop.stop_requested()) {
                std::optional<Candidate> candidate = next_file(*walk, skips);
                for (SkipNotice& skip : skips) {
                    out.push_back({join_path(relative, skip.path), std::move(skip.reason)});
                }
                skips.clear();
                if (!candidate) {
                    break;
                }
                out.push_back({join_path(relative, candidate->relative), std::nullopt});
            }
            return;
        }
        if (S_ISREG(meta.st_mode) && has_container_extension(name)) {
            out.push_back({relative, std::nullopt});
        }
    }

    // Paths that are due now, in walk order, without those inside another due folder.
    std::vector<std::string> take_due(Clock::time_point now, bool all) {
        std::vector<std::string> due;
        for (auto it = pending.begin(); it != pending.end();) {
            if (all || it->second.closed || now - it->second.last >= LIVE_QUIET) {
                if (due.empty() || !is_under(it->first, due.back())) {
                    due.push_back(it->first);
                }
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        // "" (the whole folder) stands for everything.
        if (!due.empty() && due.front().empty()) {
            due.resize(1);
        }
        return due;
    }

    bool beyond_frontier(const std::string& path) const {
        return bounded && (!frontier || walk_order_less(*frontier, path));
    }

    // Set once progress was sent for the batch under way: its end is then always sent, so that
    // the receiver stops showing it.
    bool progress_sent = false;

    void send_progress(std::size_t done, std::size_t total) {
        progress_sent = true;
        if (sender.send(LiveProgress{done, total})) {
            wake_up(wake);
        }
    }

    // The rows from the front up to the bound: a new run stops after its last row, so what
    // comes after it is not recorded either.
    template <typename Dropped> void cut_at_bound(Dropped&& dropped) {
        if (!bound) {
            return;
        }
        if (*bound == 0) {
            recorder.erase_under("", dropped);
            bounded = true;
            frontier.reset();
            return;
        }
        if (recorder.rows() < *bound) {
            return;
        }
        std::size_t rows = 0;
        auto& entries = recorder.entries();
        auto it = entries.begin();
        for (; it != entries.end(); ++it) {
            if (it->second.row && ++rows == *bound) {
                break;
            }
        }
        frontier = it->first;
        for (auto next = std::next(it); next != entries.end();) {
            if (next->second.row) {
                dropped(next->first);
            }
            next = entries.erase(next);
        }
        recorder.recount();
        bounded = true;
    }

    Summary summary() const {
        std::vector<SkipNotice> skips;
        MismatchTally tally;
        for (const auto& [path, record] : recorder.entries()) {
            if (record.skip) {
                skips.push_back(SkipNotice{path, *record.skip});
            }
            for (const auto& [key, count] : record.tally) {
                tally[key] += count;
            }
        }
        const bool truncated =
            (options.row_cap && recorder.rows() >= *options.row_cap) || held_more_than != 0;
        Summary made = build_summary(skips, tally, truncated);
        made.held_more_than = held_more_than;
        return made;
    }

    // The key paths of every Tabulet recorded, counted in walk order as a new run counts them.
    std::optional<KeyCatalog> key_catalog() const {
        if (!options.collect_keys || !recorder.keys_kept()) {
            return std::nullopt; // the run's own key paths stay
        }
        KeyCollector collector;
        for (const auto& [path, record] : recorder.entries()) {
            if (record.keys) {
                collector.add(*record.keys);
            }
        }
        return collector.catalog();
    }

    static bool same_keys(const std::optional<KeyCatalog>& a, const std::optional<KeyCatalog>& b) {
        if (!a || !b) {
            return a.has_value() == b.has_value();
        }
        return a->tabulets == b->tabulets && a->complete == b->complete &&
               std::equal(a->paths.begin(), a->paths.end(), b->paths.begin(), b->paths.end(),
                          [](const KeyPath& x, const KeyPath& y) {
                              return x.text == y.text && x.kinds == y.kinds;
                          });
    }

    // Sends what changed for the paths in `touched`, whose new rows are in `fresh`.
    bool send_changes(const std::set<std::string, WalkLess>& touched,
                      std::map<std::string, Row, WalkLess>& fresh) {
        LiveChanges message;
        const auto& entries = recorder.entries();
        for (const std::string& path : touched) {
            auto was = shown.find(path);
            auto now = entries.find(path);
            const bool row = now != entries.end() && now->second.row;
            if (row) {
                auto made = fresh.find(path);
                if (made == fresh.end() ||
                    (was != shown.end() && was->second == now->second.fingerprint)) {
                    continue; // the same row as before
                }
                const bool replaces = was != shown.end();
                shown[path] = now->second.fingerprint;
                message.changes.push_back(
                    RowChange{path, std::move(made->second), false, replaces});
            } else if (was != shown.end()) {
                shown.erase(was);
                struct stat meta {};
                const bool gone = ::lstat(join_path(source, path).c_str(), &meta) != 0;
                message.changes.push_back(RowChange{path, std::nullopt, gone, false});
            }
        }
        message.summary = summary();
        message.row_count = recorder.rows();
        message.keys = key_catalog();
        if (message.changes.empty() && message.summary == last_summary &&
            same_keys(message.keys, last_keys) && !progress_sent) {
            return false;
        }
        progress_sent = false;
        last_summary = message.summary;
        last_keys = message.keys;
        if (!sender.send(std::move(message))) {
            return false;
        }
        wake_up(wake);
        unmark_at = Clock::now() + LIVE_MARK;
        return true;
    }

    // The whole folder walked again, as a new run, and only the difference sent.
    void walk_again(const ScanState& scan, const std::stop_token& stop) {
        send_progress(0, 0);
        auto fresh_scan = make_scan_state(scan.query, options.walk);
        if (!fresh_scan) {
            return; // the folder is gone: its watch says so
        }
        fresh_scan->stop = stop;
        fresh_scan->collect_keys = options.collect_keys;
        LiveRecorder fresh_recorder;
        fresh_scan->recorder = &fresh_recorder;
        std::map<std::string, Row, WalkLess> rows;
        {
            RowSource reader(*fresh_scan, options.readers);
            while (std::optional<Found> found = reader.next()) {
                std::string path = found->row.file.native();
                rows.emplace(std::move(path), std::move(found->row));
                if (options.row_cap && rows.size() >= *options.row_cap) {
                    break;
                }
            }
        }
        if (stop.stop_requested()) {
            return;
        }
        if (rescan) {
            watch_tree(""); // folders made while events were lost
        }
        rescan = false;
        std::set<std::string, WalkLess> touched;
        for (const auto& [path, fingerprint] : shown) {
            touched.insert(path);
        }
        for (const auto& [path, row] : rows) {
            touched.insert(path);
        }
        recorder = std::move(fresh_recorder);
        recorder.recount();
        bounded = false;
        frontier.reset();
        cut_at_bound([](const std::string&) {});
        send_changes(touched, rows);
    }

    // One batch: every due path looked at again.
    void take_in(const ScanState& scan, const std::vector<std::string>& due,
                 const std::stop_token& stop) {
        if (rescan) {
            walk_again(scan, stop);
            return;
        }
        std::set<std::string, WalkLess> touched;
        const auto dropped = [&](const std::string& path) { touched.insert(path); };
        std::vector<Finding> findings;
        for (const std::string& path : due) {
            // A folder around the run's end is never beyond it: what it holds past the end is
            // read and cut again below.
            if (beyond_frontier(path)) {
                continue; // a new run would not get this far
            }
            recorder.erase_under(path, dropped);
            survey(path, findings, stop);
        }
        // Candidates are opened below the folder, held open for the batch, as the walk opens
        // them below the folders it holds.
        const int root_fd = ::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (root_fd < 0) {
            return; // gone: its watch says so
        }
        const auto root = std::make_shared<const qbox::File>(root_fd);
        std::map<std::string, Row, WalkLess> fresh;
        const std::size_t candidates = static_cast<std::size_t>(std::count_if(
            findings.begin(), findings.end(), [](const Finding& f) { return !f.skip; }));
        const bool show_progress = candidates > LIVE_PROGRESS_FROM;
        Clock::time_point progress_at = Clock::now();
        std::size_t read = 0;
        reading::Outcome outcome;
        for (Finding& finding : findings) {
            if (stop.stop_requested()) {
                return;
            }
            if (finding.skip) {
                recorder.add(finding.relative, EntryRecord{std::move(finding.skip), {}, false, 0});
                continue;
            }
            Candidate candidate;
            candidate.relative = finding.relative;
            candidate.name = finding.relative;
            candidate.folder = root;
            reading::read_candidate(scan, std::move(candidate), outcome, nullptr);
            reading::give_back_room(outcome);
            recorder.add(outcome);
            if (outcome.row) {
                touched.insert(finding.relative);
                fresh.insert_or_assign(finding.relative, std::move(*outcome.row));
            }
            ++read;
            if (show_progress && Clock::now() - progress_at >= PROGRESS_EVERY) {
                send_progress(read, candidates);
                progress_at = Clock::now();
            }
        }
        const bool was_bounded = bounded;
        if (was_bounded && bound && recorder.rows() < *bound) {
            walk_again(scan, stop); // the rows that now belong at the end were never read
            return;
        }
        cut_at_bound(dropped);
        send_changes(touched, fresh);
    }

    // --- the loop ---------------------------------------------------------------------

    void serve(ScanState& scan, const Summary& run_summary, const std::stop_token& stop) {
        if (state.kind != WatchState::Kind::Live) {
            return; // already said so
        }
        held_more_than = run_summary.held_more_than;
        last_summary = run_summary;
        last_keys = key_catalog();
        const auto limit = scan.query.limit;
        if (limit) {
            bound = static_cast<std::size_t>(*limit);
        }
        if (options.row_cap) {
            bound = bound ? std::min(*bound, *options.row_cap) : *options.row_cap;
        }
        if (held_more_than != 0) {
            bound = recorder.rows(); // the run stopped where its rows outgrew their budget
        }
        for (const auto& [path, record] : recorder.entries()) {
            if (record.row) {
                shown.emplace(path, record.fingerprint);
            }
        }
        bounded = bound && recorder.rows() >= *bound;
        if (bounded && *bound > 0) {
            frontier = std::prev(shown.end())->first;
        }

        const std::stop_callback on_stop(stop, [this] {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(stop_event.fd, &one, sizeof one);
        });
        while (!stop.stop_requested() && sender.receiver_alive()) {
            const Clock::time_point now = Clock::now();
            int timeout = -1; // nothing to do: wait for an event or the stop
            std::optional<Clock::time_point> due;
            if (!pending.empty()) {
                due = std::min(last_event + LIVE_QUIET, burst_start + LIVE_BATCH_MOST);
            }
            if (unmark_at && (!due || *unmark_at < *due)) {
                due = unmark_at;
            }
            if (due) {
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now);
                timeout = static_cast<int>(std::max<std::int64_t>(0, wait.count()));
            }
            pollfd fds[2] = {{inotify.fd, POLLIN, 0}, {stop_event.fd, POLLIN, 0}};
            if (::poll(fds, 2, timeout) < 0 && errno != EINTR) {
                return;
            }
            if ((fds[1].revents & POLLIN) != 0 || stop.stop_requested()) {
                return;
            }
            if ((fds[0].revents & POLLIN) != 0 && !read_events()) {
                state.kind = WatchState::Kind::Removed;
                send_state();
                return;
            }
            const Clock::time_point later = Clock::now();
            if (unmark_at && later >= *unmark_at) {
                unmark_at.reset();
                wake_up(wake); // the marks of the last change fade
            }
            if (pending.empty()) {
                continue;
            }
            const bool quiet = later - last_event >= LIVE_QUIET;
            if (!quiet && later - burst_start < LIVE_BATCH_MOST) {
                continue;
            }
            std::vector<std::string> batch = take_due(later, quiet);
            burst_start = later;
            if (!batch.empty()) {
                take_in(scan, batch, stop);
            }
        }
    }
};

LiveWatch::LiveWatch(const ScanState& state, const ScanOptions& options, Sender<LiveMessage> sender,
                     Wake wake)
    : impl_(std::make_unique<Impl>(options, std::move(sender), std::move(wake))) {
    impl_->open(state);
    impl_->send_state();
}

LiveWatch::~LiveWatch() = default;

LiveRecorder& LiveWatch::recorder() {
    return impl_->recorder;
}

void LiveWatch::serve(ScanState& state, const Summary& summary, const std::stop_token& stop) {
    impl_->serve(state, summary, stop);
}

} // namespace query::detail
