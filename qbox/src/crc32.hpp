// The CRC-32 of ZIP members (the one zlib computes), with carry-less multiplication where the
// processor has it: checking a small Tabulet's checksum byte by byte costs about as much as a
// tenth of decoding it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qbox {

// Continues `crc` (0 to start) over `data`, as zlib's crc32 does.
std::uint32_t crc32(std::uint32_t crc, std::span<const std::byte> data);

} // namespace qbox
