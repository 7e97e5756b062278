#pragma once
// One callable made of several lambdas, for std::visit: a variant alternative that no lambda
// takes is a compile error, so a new alternative cannot be skipped by accident.

namespace orvane {

template <class... Ts>
struct overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

}  // namespace orvane
