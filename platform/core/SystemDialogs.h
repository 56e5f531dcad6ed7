#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The system's own save dialog, on a system that has one the program uses
// (Windows). Names are in the system's 8-bit code page, as every path the
// program hands to the system.

// Whether this system has a save dialog of its own.
bool HasSystemSaveDialog();

// Shows the system's save dialog modally over Owner (the system's handle of
// the owner's window, or 0), offering FileName and the file types of Filter
// ("description|pattern|..."). OK gives the chosen full path as the user wrote
// it: an existing file is taken without a question and no extension is added.
// Cancel, or a dialog the system could not show, gives nothing.
std::optional<std::string> RunSystemSaveDialog(std::uintptr_t Owner, const std::string& FileName,
                                               const std::string& Filter);
