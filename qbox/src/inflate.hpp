// A one-pass decoder for a raw deflate stream that lies whole in memory and whose output fits a
// given buffer: the common case of a container's small Tabulet, where zlib's general streaming
// inflater spends most of its time setting up tables sized for large data.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace qbox {

// Decodes the stream at the start of `in` into `out` and returns the number of bytes written,
// or nothing when it gives up: on a damaged stream, input that ends before the final block does,
// output that would not fit, and the rare legal forms it leaves alone (a Huffman code that does
// not fill its code space). Whatever it decodes, zlib decodes to the same bytes; when it gives
// up, the caller decodes with zlib, whose verdict stands. Bytes after the final block are not
// looked at.
std::optional<std::size_t> quick_inflate(std::span<const std::byte> in, std::span<std::byte> out);

} // namespace qbox
