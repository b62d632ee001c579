#include "settings/codec.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "settings/model.h"

namespace {

class Reader {
 public:
  Reader(const uint8_t* bytes, size_t size) : at_(bytes), left_(size) {}

  // A little-endian number whose missing bytes count as zero.
  uint32_t numberOrZero() {
    uint32_t value = 0;
    for (int i = 0; i < 4 && left_ > 0; ++i, ++at_, --left_) value |= uint32_t{*at_} << (8 * i);
    return value;
  }
  // Exactly `count` bytes, or nothing at all (and nothing more from then on).
  bool take(size_t count, std::string_view& out) {
    if (count > left_) {
      left_ = 0;
      return false;
    }
    out = {reinterpret_cast<const char*>(at_), count};
    at_ += count;
    left_ -= count;
    return true;
  }
  // A NUL-terminated name; a name that the end of the file cuts short is not taken.
  bool takeName(std::string_view& out) {
    const void* end = left_ > 0 ? std::memchr(at_, 0, left_) : nullptr;
    if (end == nullptr) return false;
    const size_t length = static_cast<const uint8_t*>(end) - at_;
    out = {reinterpret_cast<const char*>(at_), length};
    at_ += length + 1;
    left_ -= length + 1;
    return true;
  }
  size_t left() const { return left_; }

 private:
  const uint8_t* at_;
  size_t left_;
};

// Template text stops at a stray NUL, as its C string would; nothing left means absent. False
// when memory ran out on the copy.
bool templateFrom(Reader& reader, uint32_t length, HeapString& out) {
  std::string_view text;
  if (length == 0 || !reader.take(length, text)) return true;
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = std::string_view(text.data(), nul);
  out = HeapString::templateOf(text);
  return text.empty() || out.present();
}

bool readNames(Reader& reader, NameList& names) {
  // A count beyond what the file can hold (every name takes a byte at least) is not allocated; a
  // count cut short leaves nothing to hold, so it comes out as none.
  uint32_t count = reader.numberOrZero();
  if (count > reader.left()) count = static_cast<uint32_t>(reader.left());
  if (count == 0) return true;
  if (!names.reserve(count)) return false;
  bool complete = true;
  std::string_view name;
  for (uint32_t i = 0; i < count && reader.takeName(name); ++i) {
    HeapString copy = HeapString::copyOf(name);
    complete = complete && copy.present();
    names.push(std::move(copy));
  }
  return complete;
}

void putNumber(uint8_t*& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) *out++ = static_cast<uint8_t>(value >> (8 * i));
}

void putText(uint8_t*& out, std::string_view text, bool terminate) {
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  out += text.size();
  if (terminate) *out++ = 0;
}

}  // namespace

bool defaultSettings(ModuleSettings& out) {
  out = ModuleSettings{};
  out.awayDelay = DEFAULT_AWAY_DELAY;
  out.descTemplate = HeapString::copyOf(DEFAULT_DESC_TEMPLATE);
  out.whisperTemplate = HeapString::copyOf(DEFAULT_WHISPER_TEMPLATE);
  out.autoActivate = 1;
  return out.descTemplate.present() && out.whisperTemplate.present();
}

bool decodeSettings(const uint8_t* bytes, size_t size, ModuleSettings& out) {
  out = ModuleSettings{};
  Reader reader(bytes, size);
  out.awayDelay = reader.numberOrZero();
  const uint32_t descLength = reader.numberOrZero();
  const uint32_t whisperLength = reader.numberOrZero();
  bool complete = templateFrom(reader, descLength, out.descTemplate);
  complete = templateFrom(reader, whisperLength, out.whisperTemplate) && complete;
  std::string_view flags;
  if (reader.take(1, flags)) {
    out.autoActivate = (flags[0] & FLAG_AUTO_ACTIVATE) ? 1 : 0;
    out.invertBlacklist = (flags[0] & FLAG_INVERT_BLACKLIST) ? 1 : 0;
    out.hideBlacklisted = (flags[0] & FLAG_HIDE_BLACKLISTED) ? 1 : 0;
    out.awayWhenLocked = (flags[0] & FLAG_AWAY_WHEN_LOCKED) ? 1 : 0;
    complete = readNames(reader, out.blacklist) && complete;
  }
  return complete;
}

size_t encodedSettingsSize(const ModuleSettings& in) {
  size_t size = 12 + in.descTemplate.view().size() + in.whisperTemplate.view().size() + 1;
  if (in.blacklistCount() != 0) {
    size += 4;
    for (uint32_t i = 0; i < in.blacklistCount(); ++i) {
      size += in.blacklist[i].view().size() + 1;
    }
  }
  return size;
}

void encodeSettings(const ModuleSettings& in, uint8_t* out) {
  const std::string_view desc = in.descTemplate.view();
  const std::string_view whisper = in.whisperTemplate.view();
  putNumber(out, in.awayDelay);
  putNumber(out, static_cast<uint32_t>(desc.size()));
  putNumber(out, static_cast<uint32_t>(whisper.size()));
  putText(out, desc, false);
  putText(out, whisper, false);
  *out++ = static_cast<uint8_t>((in.autoActivate ? FLAG_AUTO_ACTIVATE : 0) |
                                (in.invertBlacklist ? FLAG_INVERT_BLACKLIST : 0) |
                                (in.hideBlacklisted ? FLAG_HIDE_BLACKLISTED : 0) |
                                (in.awayWhenLocked ? FLAG_AWAY_WHEN_LOCKED : 0));
  if (in.blacklistCount() == 0) return;
  putNumber(out, in.blacklistCount());
  for (uint32_t i = 0; i < in.blacklistCount(); ++i) {
    putText(out, in.blacklist[i].view(), true);
  }
}
