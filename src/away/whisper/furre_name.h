// How the module tells furres apart wherever it keeps something for each: by the name as the
// blacklist compares names, the letters A to Z folded and '|' taken for the blank it stands for.
// A record keeps the name's first characters as they first came; a longer name is told apart from
// others with the same beginning by its length and a hash of the whole of it, so that a name of
// any length fits a fixed record.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr uint32_t FURRE_NAME_KEPT = 49;  // characters of a name that a record keeps

struct KeptFurreName {
  char start[FURRE_NAME_KEPT];
  uint32_t length;
  uint64_t hash;
};

// Returns how many of the name's characters `kept.start` holds.
inline uint32_t keptCount(const KeptFurreName& kept) {
  return kept.length < FURRE_NAME_KEPT ? kept.length : FURRE_NAME_KEPT;
}
// Returns the hash of the whole name, folded: one for each furre, whichever spelling of its name
// came.
uint64_t furreNameHash(std::string_view name);
// Keeps the name's first characters, its length and `hash`, which is furreNameHash(name), taken
// once for every record a whisper is looked up in.
void keepFurreName(KeptFurreName& kept, std::string_view name, uint64_t hash);
// Returns whether the kept characters are the name's first ones, folded; isSameFurre has compared
// the rest.
bool sameKeptStart(const KeptFurreName& kept, std::string_view name);
// Returns whether `kept` is the furre of this name. Inline, since a whisper is looked up in every
// record, and the hash tells nearly every other furre apart at once.
inline bool isSameFurre(const KeptFurreName& kept, std::string_view name, uint64_t hash) {
  return kept.hash == hash && kept.length == name.size() && sameKeptStart(kept, name);
}
