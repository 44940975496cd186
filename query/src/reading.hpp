// Reading one candidate, on whichever thread, and taking what it gave into the run in walk
// order: the parts of a scan that the worker and the reader threads share.
#pragma once

#include "allocator_room.hpp"
#include "open_candidate.hpp"

#include "query/scan.hpp"

#include "tomldoc/document.hpp"

#include <algorithm>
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

// The memory a reader may use for the container in its hands, told of what the container takes
// while its Tabulet is parsed (as a tomldoc::ReadMeter), converted and made into a row, and able
// to hold the reader back until there is room. A meter that stops a reading stops the run's.
class Meter : public tomldoc::ReadMeter {
  public:
    void read(std::size_t document_bytes) final { document_bytes_ = document_bytes; }
    // The document read last is about to be converted: the values it becomes, and the row made
    // of them, take no more than the document itself (an entry of a table and an element of an
    // array each take less as a value than in the document, and strings are moved), so room
    // for the document twice over covers them. False once stopped.
    virtual bool converting() = 0;
    // The container is done: the document and its values are gone, and the row it gave (if any)
    // holds `row_bytes` until the reader is out of its containers.
    virtual void done(std::size_t row_bytes) = 0;

    // The most the containers in its hands took at once so far, as told: what the thread's
    // allocator keeps for it afterwards.
    std::size_t peak() const { return peak_; }

  protected:
    void reached(std::size_t bytes) { peak_ = std::max(peak_, bytes); }

    std::size_t document_bytes_ = 0; // of the document read last

  private:
    std::size_t peak_ = 0;
};

// A meter that never holds a reading back, for a thread that reads alone: it only keeps the peak.
class PeakMeter final : public Meter {
  public:
    bool grown(std::size_t bytes) override {
        reached(bytes);
        return true;
    }
    bool converting() override {
        reached(2 * document_bytes_);
        return true;
    }
    void done(std::size_t) override {}
};

// Opens, reads, converts and evaluates one candidate into `outcome`, whatever it held before.
// Touches only the parts of `state` that stay the same while the run lasts (the query, the
// condition's keys, the Tabulet limit), so readers may call it at once. With `keys`, the run's
// collector when the candidate is read in walk order, the key paths go there at once. With a
// meter, the memory the container takes is measured as it is made; once the meter stops the
// reading, the outcome is left empty (a stopped run takes no outcome).
void read_candidate(const ScanState& state, Candidate candidate, Outcome& outcome,
                    KeyCollector* keys, Meter* meter = nullptr);

// Takes an outcome into the run, as if the candidate had been read just now. What the outcome
// held is moved out or left for the next use.
std::optional<Found> take(ScanState& state, Outcome& outcome);

// Gives a big Tabulet's memory back to the system once its outcome is made: for reads far
// apart, as a watch makes them, where the room would otherwise be kept while nothing is read.
void give_back_room(const Outcome& outcome);

bool at_limit(const ScanState& state);
bool stopped(const ScanState& state);

// Reads the walk's candidates one after another on the calling thread, each into `outcome`,
// until one gives a row, the walk ends, the limit is reached or the run is stopped; counts
// each read in `reads`. The room big documents leave stays with `room` if one is given, else
// it goes back at once.
std::optional<Found> read_in_turn(ScanState& state, Outcome& outcome, std::uint64_t& reads,
                                  AllocatorRoom* room);

} // namespace query::reading
