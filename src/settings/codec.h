// data.ini, a packed little-endian record despite its name:
//   delay u32 | descLength u32 | whisperLength u32 | descText | whisperText | flags u8
//   [ nameCount u32 | names, each NUL-terminated ]   (only when the blacklist holds a name)
// flags: bit 0 autoActivate, bit 1 invertBlacklist, bit 2 hideBlacklisted, bit 3 awayWhenLocked;
// the others are written as 0 and ignored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/model.h"

inline constexpr char SETTINGS_FILE_NAME[] = "data.ini";
inline constexpr uint8_t FLAG_AUTO_ACTIVATE = 1;
inline constexpr uint8_t FLAG_INVERT_BLACKLIST = 2;
inline constexpr uint8_t FLAG_HIDE_BLACKLISTED = 4;
inline constexpr uint8_t FLAG_AWAY_WHEN_LOCKED = 8;

// Both replace whatever `out` held, and both are false when memory ran out on a template or a
// name, which is then absent.
bool defaultSettings(ModuleSettings& out);
// Takes what the bytes hold and no more: whatever the file lacks counts as zero or absent, and a
// template or name cut short by the end of the file is dropped, never half-taken.
bool decodeSettings(const uint8_t* bytes, size_t size, ModuleSettings& out);

size_t encodedSettingsSize(const ModuleSettings& in);
// Writes exactly encodedSettingsSize(in) bytes.
void encodeSettings(const ModuleSettings& in, uint8_t* out);
