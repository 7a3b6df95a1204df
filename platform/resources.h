// Resources as data: the program registers its tables at start (res/), and the framework and
// the viewer find them by number, as they would find resources in the executable.
#pragma once

#include "platform/windef.h"

#include <cstddef>

struct StringResource {
    UINT id;
    const char* text;
};

// Adds a table of strings; a later entry with the same number replaces an earlier one.
void RegisterStringTable(const StringResource* table, std::size_t count);
// The string with that number, or null.
const char* FindStringResource(UINT id);

// Registers every resource the program has. res/ defines it; the application calls it once
// at start, and tests call it before they need a resource.
void RegisterProgramResources();
