// Turns a description or whisper template into text: each tag in angle brackets is replaced by the
// saved description, an elapsed time, the whisperer's name or the banner.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t EXPANSION_MAX = 2047;  // characters; the area holds one more for the NUL
// A line to the server: its buffer, and the prefix of the one that sets the description.
inline constexpr char DESC_PREFIX[] = "\ndesc ";
inline constexpr uint32_t LINE_BUFFER_SIZE = 2048;
// The most text a description line carries: the buffer less the prefix, the line feed and the NUL.
inline constexpr size_t DESC_LINE_TEXT_MAX = LINE_BUFFER_SIZE - (sizeof DESC_PREFIX - 1) - 2;
inline constexpr char bannerText[] =
    "[Dozlet: Module for Quillmere. Beg Vellamor for yours today!]";

// Everything a template's tags can stand for at one instant.
struct ExpansionValues {
  const char* savedDesc;  // null when none was captured: "<desc>" then stays as written
  uint32_t elapsed;       // seconds since the time base, for every time tag
  const char* furre;      // the whisperer's name; null for a description, "<furre>" stays
};

// Expands `templ` into `out` (EXPANSION_MAX + 1 bytes) and returns the length written. A template
// longer than the limit is taken as its first EXPANSION_MAX characters. Reads nothing but its
// arguments; the whole area is its working space, so it must not overlap the template.
uint32_t expandTemplate(const char* templ, char* out, const ExpansionValues& values);

// Only the passes that do not depend on the clock, "<spam>" and "<desc>": what every expansion of
// `templ` around `savedDesc` (null: none) holds before its numbers go in, as the rest of the
// expansion finds it. Same area and limit as expandTemplate.
uint32_t expandUntimed(const char* templ, char* out, const char* savedDesc);

// Unsigned decimal, no padding; returns the number of digits written (at most 10).
uint32_t writeDecimal(uint32_t value, char* out);
