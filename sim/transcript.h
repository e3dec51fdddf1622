#pragma once
// The simulator's records as a JSON document: the console bytes and TFTP
// packets it received and its final state.
//
// Byte strings are JSON strings in which every character stands for one
// byte: its code point is the byte's value (U+0000 to U+00FF), so decoding
// a string as Latin-1 gives back the exact bytes.

#include <string>

#include "sim/simulator.h"

namespace sim {

std::string JsonBytes(const std::string& bytes);
std::string TranscriptJson(const Simulator& simulator);

}  // namespace sim
