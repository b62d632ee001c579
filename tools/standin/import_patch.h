// Rewriting a loaded module's import address table, so that the module's calls of a system
// function land in the stand-in instead (virtual clock, recorded timers and message boxes).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace standin {

struct ImportedFunction {
  std::string dll;   // as the module names it
  std::string name;  // empty for an import by ordinal
};

std::vector<ImportedFunction> listImports(HMODULE module);

// Points every import of `dll`!`name` (the DLL's name compared without regard to case) at
// `replacement`. Returns the number of slots rewritten.
int patchImport(HMODULE module, const char* dll, const char* name, const void* replacement);

}  // namespace standin
