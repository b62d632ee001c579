/*
 * Walks the import tables of a 32-bit module already mapped into this process, to list its imports
 * or redirect one by overwriting its address slot. Both public functions run the same walk and
 * differ only in the visitor they pass, which receives the DLL name, function name and slot.
 * Nothing is remembered between calls, so the previous address is not kept for a later undo.
 */
#include "import_patch.h"

#include <cstring>
#include <functional>

namespace standin {

namespace {

using ImportVisitor = std::function<void(const char* dll, const char* name, DWORD* slot)>;

// Visits each import slot with the name it was bound by. The names come from the lookup table
// (OriginalFirstThunk); the address table itself holds only pointers once the loader has run.
void forEachImport(HMODULE module, const ImportVisitor& visit) {
  auto* base = reinterpret_cast<uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return;
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return;
  for (auto* entry =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       entry->Name != 0; ++entry) {
    const char* dll = reinterpret_cast<const char*>(base + entry->Name);
    if (entry->OriginalFirstThunk == 0) continue;  // names not kept: nothing to match by
    auto* names = reinterpret_cast<const IMAGE_THUNK_DATA32*>(base + entry->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + entry->FirstThunk);
    // Entry i of the lookup table describes slot i of the address table, so both pointers must
    // advance together; a zero entry ends the list.
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      // An import by ordinal has no name, yet it is still visited, with an empty one.
      const char* name = "";
      if (!IMAGE_SNAP_BY_ORDINAL32(names->u1.Ordinal)) {
        const auto* byName =
            reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        name = reinterpret_cast<const char*>(byName->Name);
      }
      visit(dll, name, reinterpret_cast<DWORD*>(&slots->u1.Function));
    }
  }
}

}  // namespace

std::vector<ImportedFunction> listImports(HMODULE module) {
  std::vector<ImportedFunction> imports;
  forEachImport(module, [&](const char* dll, const char* name, DWORD*) {
    imports.push_back({dll, name});
  });
  return imports;
}

// Returns how many slots were rewritten: 0 when nothing matched or the page protection could not
// be changed.
int patchImport(HMODULE module, const char* dll, const char* name, const void* replacement) {
  int patched = 0;
  forEachImport(module, [&](const char* importDll, const char* importName, DWORD* slot) {
    // DLL names are matched regardless of case, function names exactly, since export names are
    // case-sensitive.
    if (_stricmp(importDll, dll) != 0 || std::strcmp(importName, name) != 0) return;
    DWORD previous = 0;
    // The slot may lie in a read-only page, where a plain write would fault.
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &previous)) return;
    *slot = static_cast<DWORD>(reinterpret_cast<uintptr_t>(replacement));
    // VirtualProtect fails without a valid pointer for the old protection, so previous is reused
    // for it.
    VirtualProtect(slot, sizeof *slot, previous, &previous);
    ++patched;
  });
  return patched;
}

}  // namespace standin
