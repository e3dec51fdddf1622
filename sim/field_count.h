#pragma once
// The number of members of an aggregate (a struct of public members without
// constructors, such as SimConfig), found by the compiler: the most
// initialisers a brace initialisation takes. The tables that write such a
// struct member by member check their length against it, so a member added
// later cannot be left out of them unnoticed.

#include <cstddef>

namespace sim {
namespace detail {

// Converts to any member type (only ever named in unevaluated contexts).
struct AnyMember {
  template <class T>
  operator T() const;
};

}  // namespace detail

template <class T, class... Members>
constexpr std::size_t MemberCount() {
  if constexpr (requires { T{Members{}..., detail::AnyMember{}}; })
    return MemberCount<T, Members..., detail::AnyMember>();
  else
    return sizeof...(Members);
}

}  // namespace sim
