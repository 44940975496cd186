// Stand-in for std::expected when the compiler is too old for the standard library's own.
//
// libstdc++ 12 offers std::expected only to compilers with C++20's conditionally trivial special
// members, which clang 14 lacks, so its <expected> is empty there. The fuzz target is built with
// clang, and the code it fuzzes returns std::expected; this header is force-included into the
// fuzz build only and supplies the part of the interface that code uses. A newer compiler gets
// the real one.
#pragma once

#include <expected>

#if !defined(__cpp_lib_expected)

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace std {

template <class E> class unexpected {
  public:
    constexpr explicit unexpected(const E& error) : error_(error) {}
    constexpr explicit unexpected(E&& error) : error_(std::move(error)) {}
    constexpr const E& error() const& noexcept { return error_; }
    constexpr E& error() & noexcept { return error_; }
    constexpr E&& error() && noexcept { return std::move(error_); }

  private:
    E error_;
};

template <class E> unexpected(E) -> unexpected<E>;

class bad_expected_access_base : public exception {
  public:
    const char* what() const noexcept override { return "bad expected access"; }
};

template <class T, class E> class expected {
  public:
    using value_type = T;
    using error_type = E;

    constexpr expected() : state_(in_place_index<0>) {}
    template <class U = T, class = enable_if_t<is_constructible_v<T, U&&> &&
                                               !is_same_v<remove_cvref_t<U>, expected> &&
                                               !is_same_v<remove_cvref_t<U>, unexpected<E>>>>
    constexpr expected(U&& value) : state_(in_place_index<0>, std::forward<U>(value)) {}
    template <class G>
    constexpr expected(const unexpected<G>& error) : state_(in_place_index<1>, error.error()) {}
    template <class G>
    constexpr expected(unexpected<G>&& error)
        : state_(in_place_index<1>, std::move(error).error()) {}

    constexpr bool has_value() const noexcept { return state_.index() == 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }

    constexpr T& value() & { return checked(), std::get<0>(state_); }
    constexpr const T& value() const& { return checked(), std::get<0>(state_); }
    constexpr T&& value() && { return checked(), std::move(std::get<0>(state_)); }
    constexpr T& operator*() & { return std::get<0>(state_); }
    constexpr const T& operator*() const& { return std::get<0>(state_); }
    constexpr T&& operator*() && { return std::move(std::get<0>(state_)); }
    constexpr T* operator->() { return &std::get<0>(state_); }
    constexpr const T* operator->() const { return &std::get<0>(state_); }
    template <class U> constexpr T value_or(U&& other) const& {
        return has_value() ? **this : static_cast<T>(std::forward<U>(other));
    }

    constexpr E& error() & { return std::get<1>(state_); }
    constexpr const E& error() const& { return std::get<1>(state_); }
    constexpr E&& error() && { return std::move(std::get<1>(state_)); }

  private:
    constexpr void checked() const {
        if (!has_value()) {
            throw bad_expected_access_base();
        }
    }

    variant<T, E> state_;
};

} // namespace std

#endif
