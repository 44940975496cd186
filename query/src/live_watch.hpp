// The watching part of a scan worker: one inotify descriptor on the scanned folder (and its
// subfolders in a recursive run), opened before the walk, and the loop the worker turns into
// once it has sent its summary.
#pragma once

#include "live_record.hpp"

#include "query/channel.hpp"
#include "query/live.hpp"
#include "query/scan.hpp"

#include <memory>
#include <stop_token>

namespace query::detail {

class LiveWatch {
  public:
    // Opens the descriptor and watches the folders, and sends how that went. `state` gives the
    // query and its folder and is not kept.
    LiveWatch(const ScanState& state, const ScanOptions& options, Sender<LiveMessage> sender,
              Wake wake);
    ~LiveWatch();
    LiveWatch(const LiveWatch&) = delete;
    LiveWatch& operator=(const LiveWatch&) = delete;

    // Takes every outcome of the run (ScanState::recorder).
    LiveRecorder& recorder();

    // After the run's summary (`summary`, what the walk in `state` gave): follows the folder's
    // changes until `stop`, the receiver is gone or the folder cannot be watched any more.
    void serve(ScanState& state, const Summary& summary, const std::stop_token& stop);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace query::detail
