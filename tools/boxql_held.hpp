// Text that boxql holds back until a scan has ended (the CSV rows of a `select *`, whose one
// header can only be written once every row is known): in memory up to a bound, past it in a
// temporary file without a name, which is therefore gone on every exit path, a kill included.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace boxql_cli {

class HeldText {
  public:
    // Held in memory up to this; past it the text goes to the temporary file.
    static constexpr std::size_t MEMORY_BYTES = std::size_t{16} << 20;

    explicit HeldText(std::size_t memory_bytes = MEMORY_BYTES) : memory_bytes_(memory_bytes) {}
    ~HeldText();
    HeldText(const HeldText&) = delete;
    HeldText& operator=(const HeldText&) = delete;

    // Where more is appended.
    std::string& text() { return text_; }
    // Moves the text to the file once memory holds `memory_bytes`; the error is the sentence of
    // the message ("cannot hold the rows in a temporary file in /tmp: No space left on device").
    std::expected<void, std::string> keep_bounded();
    // Gives back everything held, in order, in pieces: `use` says how many bytes of its piece it
    // took, and what it left is given again at the front of the next piece (the last piece
    // holds what remains). Ends early, with no error, when `use` returns npos.
    std::expected<void, std::string>
    replay(const std::function<std::size_t(std::string_view)>& use);

  private:
    std::expected<void, std::string> write_out();
    std::size_t memory_bytes_;
    std::string text_;
    std::string folder_; // of the temporary file, for messages
    int file_ = -1;
};

} // namespace boxql_cli
