// An overload set made of lambdas, so that std::visit picks a variant's alternative by its type
// instead of by its position:
//     std::visit(overloaded::Overloaded{[](const A& a) { ... }, [](const B& b) { ... }}, value);
#pragma once

namespace overloaded {

template <typename... Fs> struct Overloaded : Fs... { using Fs::operator()...; };
template <typename... Fs> Overloaded(Fs...) -> Overloaded<Fs...>;

} // namespace overloaded
