#include "tomldoc/text.hpp"

#include <cstring>
#include <new>

namespace tomldoc {

void Text::assign(std::string_view text) {
    if (text.empty()) {
        word_ = EMPTY;
        return;
    }
    auto* block = static_cast<std::size_t*>(::operator new(sizeof(std::size_t) + text.size()));
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    if ((address >> LENGTH_SHIFT) != 0) {
        // An address past 48 bits would read as a borrowed text; Linux does not hand out such
        // addresses unless asked to.
        ::operator delete(block);
        throw std::bad_alloc();
    }
    *block = text.size();
    std::memcpy(block + 1, text.data(), text.size());
    word_ = address;
}

void Text::free_block() noexcept {
    ::operator delete(reinterpret_cast<void*>(word_));
}

} // namespace tomldoc
