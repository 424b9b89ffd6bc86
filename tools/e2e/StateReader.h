#pragma once

// kelvane_state: reads the standalone application's settings file and prints what the saved
// plug-in state holds, for scripts that check what a session of clicks left behind.
//
//     kelvane_state FILE [--param ID] [--text ID] [--ui PROP] [--setting KEY] [--dump]
//
// FILE is the settings file (the state under its key "filterState"), or a file that the
// host's "Save current state..." wrote (the bare state block).
// The state is restored into a real KelvaneProcessor first, so an older state reads as the
// application would see it after migration. Each query prints one line, in the order given;
// `--dump` prints every parameter and "UI" property as `param.ID=VALUE` and `ui.PROP=VALUE`.
//
// Exit status: 0 all answered; 1 a queried parameter, property or key is not there; 2 the
// settings file or the state in it cannot be read, or the arguments are wrong (one line on
// stderr in each case).

#include <ostream>
#include <string>
#include <vector>

namespace state_reader
{
enum class Query
{
    param, // plain value of a parameter
    text, // a parameter's value as its text ("ARMED", "-6.0 dB")
    ui, // a property of the "UI" tree, as stored
    setting, // any key of the settings file itself, as the framework reads it
    dump
};

struct Request
{
    Query query;
    std::string name;
};

std::string usage();

// Arguments without the program name; returns the exit status.
int run (const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// A plain value with as few digits as identify the float: "0.5", "220", "-6".
std::string formatValue (float value);
} // namespace state_reader
