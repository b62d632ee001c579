// What the user configures, held for as long as the module is loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/heap_string.h"

// The blacklist's names: an owned array of owned strings, in file or list-box order.
// Names compare with A to Z folded to a to z, and no other letter.
inline char foldAZ(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

class NameList {
 public:
  constexpr NameList() = default;
  NameList(const NameList&) = delete;
  NameList& operator=(const NameList&) = delete;
  NameList(NameList&& other) noexcept { *this = static_cast<NameList&&>(other); }
  NameList& operator=(NameList&& other) noexcept;
  ~NameList() { clear(); }

  // Room for `capacity` (at least one) names in a list that holds none yet; false (and still
  // empty) if memory runs out.
  bool reserve(uint32_t capacity);
  // Takes a name into the reserved room; a name that is absent or finds no room is dropped.
  void push(HeapString name);
  void clear();

  uint32_t count() const { return count_; }
  bool present() const { return names_ != nullptr; }
  const HeapString& operator[](uint32_t index) const { return names_[index]; }
  // Each name's key, side by side in the list's order: a scan for a name reads these and looks
  // at a name's text only where its key is the one sought.
  const uint32_t* keys() const { return keys_; }

  // A name's length (up to 255) and its first three characters with A-Z folded: names that are
  // equal but for the case of A to Z have one key, and most that differ have different ones.
  static uint32_t keyOf(std::string_view name) {
    const uint32_t length = name.size() < 255 ? static_cast<uint32_t>(name.size()) : 255;
    uint32_t key = length << 24;
    for (size_t i = 0; i < 3 && i < name.size(); ++i) {
      key |= uint32_t{static_cast<unsigned char>(foldAZ(name[i]))} << (16 - 8 * i);
    }
    return key;
  }

 private:
  HeapString* names_ = nullptr;
  uint32_t* keys_ = nullptr;  // in the same block as the names, after them
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
};

struct ModuleSettings {
  uint32_t awayDelay = 0;
  HeapString descTemplate;
  HeapString whisperTemplate;
  uint8_t autoActivate = 0;
  uint8_t hideBlacklisted = 0;
  uint8_t invertBlacklist = 0;
  uint8_t awayWhenLocked = 0;
  NameList blacklist;

  uint32_t blacklistCount() const { return blacklist.count(); }
};

extern ModuleSettings& settings;

inline constexpr uint32_t DEFAULT_AWAY_DELAY = 220;
inline constexpr char DEFAULT_DESC_TEMPLATE[] = "<desc> [AFF <hour>h,<min>m]";
inline constexpr char DEFAULT_WHISPER_TEMPLATE[] = "Been out for <hour> hours and <min> minutes.";
// Templates and names travel through 2048-byte dialog buffers and the name dialog's limit.
inline constexpr uint32_t TEMPLATE_MAX = 2047;
inline constexpr uint32_t FURRE_NAME_MAX = 49;
