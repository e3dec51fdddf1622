#pragma once
// Every member of SimConfig in one table: its name on the control
// connection, its option of the program qtn5570-sim, and how its value is
// written as text and read back. The program's options and the control
// connection both read this table; its length is checked against the
// members of SimConfig when it compiles, so a new member needs its row.

#include <span>
#include <string>

#include "sim/simulator.h"

namespace sim {

// How the program's option gives the member its value.
enum class OptionForm {
  kNone,    // the program has no option for it (the image's bytes)
  kValue,   // --option VALUE
  kSwitch,  // --option alone: on
  kRepeat,  // --option VALUE, repeatable: each adds one element
  kFile,    // --option FILE: the file's content
};

struct ConfigField {
  const char* name;    // the member's name, the key on the control connection
  const char* option;  // "--console-port"; nullptr with OptionForm::kNone
  OptionForm form;
  const char* arg;     // what the option's value is ("N", "TEXT")
  const char* help;
  const char* defaultHelp;  // the default as the help says it; nullptr: the
                            // default value's text
  // The member's value as text (any bytes), and back; Parse is false, and
  // leaves the member as it was, when the text is no value of the member.
  std::string (*Format)(const SimConfig&);
  bool (*Parse)(const std::string&, SimConfig&);
};

std::span<const ConfigField> ConfigFields();
const ConfigField* FindConfigField(const std::string& name);
const ConfigField* FindConfigOption(const std::string& option);

// Applies a program option to config (value: its argument; ignored for a
// switch). "" or the reason it was refused.
std::string ApplyOption(const ConfigField& field, const std::string& value, SimConfig& config);

// The default as the program's help shows it.
std::string DefaultHelp(const ConfigField& field);

}  // namespace sim
