// Replaces entries of the fuzz program's own import table, so that every call the statically linked suite code
// makes to a system function lands in the runner first (the C library's allocator, the profile calls).
#pragma once

#include <string>
#include <vector>

// Points the import of function from dll (case-insensitive DLL name) at replacement; *original receives the
// previous target. False when the program does not import it.
bool IatHook(const char* dll, const char* function, void* replacement, void** original);

// The names the program imports from dll.
std::vector<std::string> IatImports(const char* dll);
