// The command's standard descriptors: opened when the command starts with one
// closed, and the note that says what to type when standard input is a
// terminal.
#pragma once

#include <string>
#include <vector>

namespace rehabcmg::cli {

// With standard input, output or error closed, the first files the command
// opens would take their descriptors: an input file would be read again as
// "-", or the rows written into it. Each closed one is opened on /dev/null:
// standard input reads as empty, and standard output read-only, so that rows
// written to it fail instead of vanishing. False when that fails.
bool open_closed_standard_descriptors();

enum class InputKind { records, xml, table };

// What to tell someone whose terminal the command reads: what it waits for
// and how to end it. One line, ending in a line feed.
std::string waiting_note(InputKind kind);

// Whether the note is due: one of `inputs` is "-" and standard input is a
// terminal. Not when it is a pipe or a file: a filter then says nothing.
bool reads_a_terminal(const std::vector<std::string>& inputs);

}  // namespace rehabcmg::cli
