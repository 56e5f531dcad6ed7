#pragma once

#include "LineList.h"

#include <string>

// Appends to List one line for every directory and file below Dir, depth first:
// "<Dir>\<name>" for a file, "<Dir>\<name>\" for a directory, the directory's
// line before everything beneath it. An empty Mask means "*.*". Errors of the
// file search end a directory quietly; an error raised by List ends the whole
// walk and reaches the caller.
void ListDirectory(std::string Dir, std::string Mask, TStrings& List);
