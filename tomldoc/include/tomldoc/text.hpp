// A piece of a document's spelling: a raw key or value, or the text around it. It is either
// absent (write the default form) or present, possibly empty (write exactly this text).
//
// A document holds tens of thousands of these, nearly all of them short and unchanged, so a Text
// is one machine word. Texts made by `parse` borrow their bytes from the document's copy of the
// source instead of owning a copy; a Text made from a string, or copied, owns its bytes. Moving
// keeps what it has, so a Text moved out of a document stays valid while that document (or a copy
// of it, which shares the source) lives; copy it to keep it longer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tomldoc {

class Text {
  public:
    Text() noexcept = default;
    Text(std::nullopt_t) noexcept {}
    Text(std::string_view text) { assign(text); }
    Text(const std::string& text) { assign(text); }
    Text(const char* text) { assign(text); }
    Text(const std::optional<std::string>& text) {
        if (text) {
            assign(*text);
        }
    }
    Text(const Text& other) {
        if (other) {
            assign(other.view());
        }
    }
    Text(Text&& other) noexcept : word_(std::exchange(other.word_, 0)) {}
    ~Text() { release(); }

    Text& operator=(const Text& other) {
        if (this != &other) {
            *this = other ? Text(other.view()) : Text();
        }
        return *this;
    }
    [[gnu::always_inline]] Text& operator=(Text&& other) noexcept {
        if (this != &other) {
            release();
            word_ = std::exchange(other.word_, 0);
        }
        return *this;
    }

    // A present text that refers to `text` without copying it: the bytes must outlive the Text
    // and every Text moved from it. Texts too long to borrow get a copy of their own.
    [[gnu::always_inline]] static Text borrow(std::string_view text) {
        Text out;
        const auto address = reinterpret_cast<std::uintptr_t>(text.data());
        if (text.empty()) {
            out.word_ = EMPTY;
        } else if (text.size() <= MAX_BORROWED && (address >> LENGTH_SHIFT) == 0) {
            out.word_ = (std::uintptr_t{text.size()} << LENGTH_SHIFT) | address;
        } else {
            out.assign(text);
        }
        return out;
    }

    bool has_value() const noexcept { return word_ != 0; }
    explicit operator bool() const noexcept { return word_ != 0; }

    // The bytes; empty when absent.
    std::string_view view() const noexcept {
        if (word_ <= EMPTY) {
            return {};
        }
        if (borrowed()) {
            return {reinterpret_cast<const char*>(word_ & ADDRESS_MASK),
                    static_cast<std::size_t>(word_ >> LENGTH_SHIFT)};
        }
        const auto* block = reinterpret_cast<const std::size_t*>(word_);
        return {reinterpret_cast<const char*>(block + 1), *block};
    }
    std::string_view value() const noexcept { return view(); }
    std::string_view operator*() const noexcept { return view(); }
    struct Arrow {
        std::string_view text;
        const std::string_view* operator->() const noexcept { return &text; }
    };
    Arrow operator->() const noexcept { return Arrow{view()}; }
    std::string value_or(std::string_view fallback) const {
        return std::string(*this ? view() : fallback);
    }

    void reset() noexcept {
        release();
        word_ = 0;
    }
    // Whether the bytes belong to a parsed source rather than to this Text.
    bool borrowed() const noexcept { return (word_ >> LENGTH_SHIFT) != 0; }

    // Equal when both are absent or both present with the same bytes.
    friend bool operator==(const Text& a, const Text& b) noexcept {
        return a.has_value() == b.has_value() && a.view() == b.view();
    }
    // A present text with these bytes. (One overload for each kind of string, so that comparing
    // with a string never makes a Text of it.)
    friend bool operator==(const Text& a, std::string_view b) noexcept {
        return a.has_value() && a.view() == b;
    }
    friend bool operator==(const Text& a, const std::string& b) noexcept {
        return a == std::string_view(b);
    }
    friend bool operator==(const Text& a, const char* b) noexcept {
        return a == std::string_view(b);
    }

  private:
    // The word: 0 when absent; EMPTY when present and empty; a borrowed text keeps its length in
    // the top 16 bits over a 48-bit address; otherwise it is the address of an owned block: the
    // length as a std::size_t, then the bytes.
    static constexpr std::uintptr_t EMPTY = 1;
    static constexpr unsigned LENGTH_SHIFT = 48;
    static constexpr std::uintptr_t ADDRESS_MASK = (std::uintptr_t{1} << LENGTH_SHIFT) - 1;

    static constexpr std::size_t MAX_BORROWED = (std::size_t{1} << (64 - LENGTH_SHIFT)) - 1;

    void assign(std::string_view text);
    void release() noexcept {
        if (word_ > EMPTY && !borrowed()) {
            free_block();
        }
    }
    void free_block() noexcept;

    std::uintptr_t word_ = 0;
};

static_assert(sizeof(std::uintptr_t) == 8, "Text packs a length beside a 48-bit address");

} // namespace tomldoc
