// Reading one candidate, on whichever thread, and taking what it gave into the run in walk
// order: the parts of a scan that the worker and the reader threads share.
#pragma once

#include "open_candidate.hpp"

#include "query/scan.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace query::reading {

// What reading one candidate gave. Made on whichever thread read it, taken into the run by the
// worker in walk order. Outcomes are used again and again, so that the room their key traces take
// stays with them rather than going from one thread's allocator to another's.
struct Outcome {
    std::string relative;
    std::optional<std::string> skip; // the reason, when it was skipped
    SkipNotice::Kind skip_kind = SkipNotice::Kind::Skipped;
    bool traced = false; // its Tabulet was read and `keys` holds its key paths
    KeyTrace keys;
    MismatchTally tally;        // what its condition counted
    std::optional<Row> row;     // when it matched
    std::size_t bytes = 0;      // row_bytes of the row
    std::size_t text_bytes = 0; // of the Tabulet's text, when it was read

    void clear() {
        skip.reset();
        skip_kind = SkipNotice::Kind::Skipped;
        traced = false;
        tally.clear();
        row.reset();
        bytes = 0;
        text_bytes = 0;
    }
};

// Opens, reads, converts and evaluates one candidate into `outcome`, whatever it held before.
// Touches only the parts of `state` that stay the same while the run lasts (the query, the
// condition's keys, the Tabulet limit), so readers may call it at once. With `keys`, the run's
// collector when the candidate is read in walk order, the key paths go there at once.
void read_candidate(const ScanState& state, Candidate candidate, Outcome& outcome,
                    KeyCollector* keys);

// Takes an outcome into the run, as if the candidate had been read just now. What the outcome
// held is moved out or left for the next use.
std::optional<Found> take(ScanState& state, Outcome& outcome);

// Gives a big Tabulet's memory back to the system once its outcome is made.
void give_back_room(const Outcome& outcome);

bool at_limit(const ScanState& state);
bool stopped(const ScanState& state);

// Reads the walk's candidates one after another on the calling thread, each into `outcome`,
// until one gives a row, the walk ends, the limit is reached or the run is stopped; counts
// each read in `reads`.
std::optional<Found> read_in_turn(ScanState& state, Outcome& outcome, std::uint64_t& reads);

} // namespace query::reading
