// A restore journal's bytes: what the module has to give back to the server, and the template of
// the away text it left there, should the proxy close before the restore goes out. Little-endian:
//   magic "DzJ1" | writtenAt u32 | descLength u32 | templateLength u32 | desc | template | check
//   u32
// `check` is the 32-bit FNV-1a hash of every byte before it. The file is exactly that long; any
// other file under a journal's name is not one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/heap_string.h"

inline constexpr char JOURNAL_MAGIC[] = "DzJ1";
// A description longer than this gets no journal: the reader never takes in more.
inline constexpr size_t JOURNAL_SIZE_MAX = size_t{1} << 20;

struct JournalRecord {
  uint32_t writtenAt = 0;  // the module's clock: the oldest journal goes first
  HeapString desc;         // present, possibly empty
  HeapString templ;        // present, 1 to TEMPLATE_MAX characters
};

// Returns the size of the journal of these texts, or 0 when they cannot make one: an empty or
// overlong template, a text with a NUL, or a total beyond JOURNAL_SIZE_MAX.
size_t journalSize(std::string_view desc, std::string_view templ);
// Writes exactly journalSize(desc, templ) bytes, which must not be 0.
void encodeJournal(uint32_t writtenAt, std::string_view desc, std::string_view templ, uint8_t* out);
// Decodes a whole journal into `out`. Returns false for anything that is not one, and when memory
// ran out on its texts; `out` is then left as it was.
bool decodeJournal(const uint8_t* bytes, size_t size, JournalRecord& out);
