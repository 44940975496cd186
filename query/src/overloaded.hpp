// An overload set made of lambdas, so that std::visit picks a variant's alternative by its type
// instead of by its position.
#pragma once

namespace query::detail {

template <typename... Fs> struct Overloaded : Fs... { using Fs::operator()...; };

} // namespace query::detail
