// Turns a description or whisper template into text: each tag in angle brackets is replaced by the
// saved description, an elapsed time, the whisperer's name or the banner.
#pragma once

#include <cstdint>

inline constexpr uint32_t EXPANSION_MAX = 2047;  // characters; the area holds one more for the NUL
inline constexpr char bannerText[] =
    "[Dozlet: Module for Quillmere. Beg Vellamor for yours today!]";

// Expands `templ` into `out` (EXPANSION_MAX + 1 bytes) and returns the length written. The time
// tags count from `timeBase` (awayStart or activatedAt); `furre` is the whisperer's name, or null
// for a description, whose "<furre>" then stays as written. A template longer than the limit is
// taken as its first EXPANSION_MAX characters.
uint32_t expandTemplate(const char* templ, char* out, const char* furre, uint32_t timeBase);

// Unsigned decimal, no padding; returns the number of digits written (at most 10).
uint32_t writeDecimal(uint32_t value, char* out);
