// Reading one candidate and taking what it gave into the run.
#include "reading.hpp"

#include "allocator_room.hpp"
#include "live_record.hpp"
#include "query/descriptors.hpp"

#include "qbox/container.hpp"
#include "qbox/file.hpp"

#include <malloc.h>

#include <variant>

namespace query {
namespace reading {

namespace {

// Whether the meter stopped the reading of the document, rather than the document failing.
template <typename Document> bool stopped_by(const Meter* meter, const Document& document) {
    if (meter == nullptr || document) {
        return false;
    }
    const auto* toml = std::get_if<qbox::ContainerError::TabuletNotToml>(&document.error().kind);
    return toml != nullptr && toml->message.ends_with(tomldoc::READ_STOPPED_MESSAGE);
}

void convert(const ScanState& state, tomldoc::Document& document, std::uint32_t source,
             Outcome& outcome) {
    std::string path_text = display_text(outcome.relative);
    if (!state.query.condition) {
        outcome.row = make_row(
            state.query, RowContext(to_cell_value(std::move(document)), std::move(path_text)));
    } else {
        // Only what the condition looks at is converted before it is known to match.
        RowContext context(convert_root_entries(document, state.condition_keys),
                           std::move(path_text));
        if (evaluate(*state.query.condition, context, outcome.tally) != Truth::True) {
            return;
        }
        context.tabulet = complete_root(document, std::move(context.tabulet), state.condition_keys);
        outcome.row = make_row(state.query, std::move(context));
    }
    outcome.row->file = std::move(outcome.relative); // needed no more: only a skip names it
    outcome.row->source = source;
    outcome.bytes = row_bytes(*outcome.row);
}

} // namespace

void read_candidate(const ScanState& state, Candidate candidate, Outcome& outcome,
                    KeyCollector* keys, Meter* meter) {
    outcome.clear();
    outcome.relative = std::move(candidate.relative);
    const std::uint32_t source = candidate.source;
    Opened opened = open_candidate(candidate);
    if (!opened) {
        outcome.skip = std::move(opened.error());
        return;
    }
    if (!*opened) {
        return; // no longer a regular file: ignored as the walk ignores such entries
    }
    auto document = qbox::read_tabulet(std::move(**opened), state.tabulet_limit, meter);
    descriptor_given_back(); // read_tabulet has closed the file
    if (stopped_by(meter, document)) {
        outcome.clear();
        return;
    }
    if (!document) {
        if (const auto* io = std::get_if<qbox::ContainerError::Io>(&document.error().kind);
            io != nullptr && io->code == qbox::FileError::NotRegularFile) {
            return; // turned into something else since it was listed, as above
        }
        outcome.skip = document.error().text();
        return;
    }
    if (state.collect_keys) {
        if (keys != nullptr) {
            keys->add(document->root);
        } else {
            trace_keys(document->root, outcome.keys);
            outcome.traced = true;
        }
    }
    outcome.text_bytes = document->source ? document->source->size() : 0;
    if (meter == nullptr) {
        convert(state, *document, source, outcome);
        return;
    }
    if (!meter->converting()) {
        outcome.clear();
        return;
    }
    convert(state, *document, source, outcome);
    *document = tomldoc::Document{};
    meter->done(outcome.bytes);
}

std::optional<Found> take(ScanState& state, Outcome& outcome) {
    if (state.recorder != nullptr) {
        state.recorder->add(outcome);
    }
    if (outcome.skip) {
        state.skips.push_back(
            SkipNotice{std::move(outcome.relative), std::move(*outcome.skip), outcome.skip_kind});
        return std::nullopt;
    }
    if (outcome.traced) {
        state.keys.add(outcome.keys);
        shed_room(outcome.keys);
    }
    for (auto& [key, count] : outcome.tally) {
        state.tally[key] += count;
    }
    if (!outcome.row) {
        return std::nullopt;
    }
    ++state.rows_emitted;
    return Found{std::move(*outcome.row), outcome.bytes};
}

// A big Tabulet's document is gone once its outcome is made, but the allocator keeps the room
// it took in the reader thread's own arena; with several readers each arena would keep that much.
// Past this size of text it is given back to the system at once.
constexpr std::size_t TRIM_AFTER_TEXT = std::size_t{256} << 10;

void give_back_room(const Outcome& outcome) {
    if (outcome.text_bytes > TRIM_AFTER_TEXT) {
        ::malloc_trim(0);
    }
}

bool at_limit(const ScanState& state) {
    return state.query.limit && state.rows_emitted >= *state.query.limit;
}

bool stopped(const ScanState& state) {
    return state.stop.stop_requested();
}

std::optional<Found> read_in_turn(ScanState& state, Outcome& outcome, std::uint64_t& reads,
                                  AllocatorRoom* room) {
    if (at_limit(state)) {
        return std::nullopt;
    }
    while (!stopped(state)) {
        std::optional<Candidate> candidate = next_file(state.walk, state.skips);
        if (!candidate) {
            return std::nullopt;
        }
        ++reads;
        // A watching run keeps each Tabulet's key paths (traced) to count them again later.
        PeakMeter meter;
        read_candidate(state, std::move(*candidate), outcome,
                       state.recorder != nullptr ? nullptr : &state.keys, &meter);
        if (room != nullptr) {
            room->after(meter.peak());
        } else {
            give_back_room(outcome);
        }
        if (auto found = take(state, outcome)) {
            return found;
        }
    }
    return std::nullopt;
}

} // namespace reading

std::optional<Row> next_row(ScanState& state) {
    reading::Outcome outcome;
    std::uint64_t reads = 0;
    if (auto found = reading::read_in_turn(state, outcome, reads, nullptr)) {
        return std::move(found->row);
    }
    return std::nullopt;
}

} // namespace query
