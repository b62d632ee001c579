/*
 * Turns a description and a template into one block of bytes with a check at its end, and back.
 * journalSize holds the rules on what may be stored; the caller sizes its buffer by it before
 * encodeJournal, which tests nothing itself. decodeJournal tests size, magic, lengths and check in
 * that order, then puts the texts through journalSize again, so that reading accepts only what
 * writing could make.
 */
#include "away/journal/journal_codec.h"

#include <cstring>
#include <utility>

#include "settings/model.h"

namespace {

constexpr size_t HEADER = 16;
constexpr size_t CHECK = 4;

uint32_t fnv1a(const uint8_t* bytes, size_t size) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
  return hash;
}

void put32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t get32(const uint8_t* in) {
  // Each byte is widened before its shift: as an int, a top byte of 0x80 or more would overflow at
  // << 24.
  return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

bool holdsNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

}  // namespace

size_t journalSize(std::string_view desc, std::string_view templ) {
  if (templ.empty() || templ.size() > TEMPLATE_MAX || holdsNul(templ) || holdsNul(desc)) return 0;
  if (desc.size() > JOURNAL_SIZE_MAX - HEADER - CHECK - templ.size()) return 0;
  return HEADER + desc.size() + templ.size() + CHECK;
}

void encodeJournal(uint32_t writtenAt, std::string_view desc, std::string_view templ,
                   uint8_t* out) {
  std::memcpy(out, JOURNAL_MAGIC, 4);
  put32(out + 4, writtenAt);
  put32(out + 8, static_cast<uint32_t>(desc.size()));
  put32(out + 12, static_cast<uint32_t>(templ.size()));
  // An empty view may hold a null pointer, which memcpy must not be given even for no bytes.
  if (!desc.empty()) std::memcpy(out + HEADER, desc.data(), desc.size());
  std::memcpy(out + HEADER + desc.size(), templ.data(), templ.size());
  const size_t body = HEADER + desc.size() + templ.size();
  put32(out + body, fnv1a(out, body));
}

bool decodeJournal(const uint8_t* bytes, size_t size, JournalRecord& out) {
  if (size < HEADER + CHECK || size > JOURNAL_SIZE_MAX) return false;
  if (std::memcmp(bytes, JOURNAL_MAGIC, 4) != 0) return false;
  const size_t descLength = get32(bytes + 8), templLength = get32(bytes + 12);
  // Each length is bounded first, so that the sum cannot wrap where size_t has 32 bits.
  if (descLength > size || templLength > size ||
      HEADER + descLength + templLength + CHECK != size) {
    return false;
  }
  if (get32(bytes + size - CHECK) != fnv1a(bytes, size - CHECK)) return false;
  const std::string_view desc(reinterpret_cast<const char*>(bytes) + HEADER, descLength);
  const std::string_view templ(desc.data() + descLength, templLength);
  if (journalSize(desc, templ) != size) return false;  // what no writer makes
  JournalRecord record;
  record.writtenAt = get32(bytes + 4);
  record.desc = HeapString::copyOf(desc);
  record.templ = HeapString::copyOf(templ);
  if (!record.desc.present() || !record.templ.present()) return false;
  out = std::move(record);
  return true;
}
