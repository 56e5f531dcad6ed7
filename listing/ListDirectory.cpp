#include "ListDirectory.h"

// Placeholder until the walker lands.
void ListDirectory(std::string, std::string, TStrings&) {}
