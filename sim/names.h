#pragma once
// The names of the simulator's enumerations, as the program's options and
// the control connection spell them ("ja.sjis", "random-bytes", "delay").

#include <span>
#include <string>

#include "sim/simulator.h"

namespace sim {

template <class E>
struct Named {
  E value;
  const char* name;
};

// Every value of E with its name; the first is the value of a default
// SimConfig. Given for Charset, ConsoleHostile, TftpHostile, MemoryImage,
// AbnormalKind, FinalAck and SimConfig::SaveQuestion.
template <class E>
std::span<const Named<E>> NamesOf();
template <>
std::span<const Named<Charset>> NamesOf();
template <>
std::span<const Named<ConsoleHostile>> NamesOf();
template <>
std::span<const Named<TftpHostile>> NamesOf();
template <>
std::span<const Named<MemoryImage>> NamesOf();
template <>
std::span<const Named<AbnormalKind>> NamesOf();
template <>
std::span<const Named<FinalAck>> NamesOf();
template <>
std::span<const Named<SimConfig::SaveQuestion>> NamesOf();

// The name of value (the first name of the table for a value outside it).
template <class E>
const char* NameOf(E value) {
  for (const auto& n : NamesOf<E>())
    if (n.value == value) return n.name;
  return NamesOf<E>().front().name;
}

// The value named name; false (out unchanged) for an unknown name.
template <class E>
bool ParseName(const std::string& name, E& out) {
  for (const auto& n : NamesOf<E>()) {
    if (name == n.name) {
      out = n.value;
      return true;
    }
  }
  return false;
}

}  // namespace sim
