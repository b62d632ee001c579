// Looking for a byte in a text, or comparing two, many bytes at a time. Texts here are up to a few
// kilobytes and are scanned for every line the module builds; some C libraries (Wine's among them)
// look at one byte per step in memchr and strlen, which made those scans most of a line's cost. On
// x86 the scans take 16 bytes a step with SSE2 when the processor has it (every one since about
// 2003), else a machine word a step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__i386__) || defined(__x86_64__)
#define DOZLET_SCAN_SSE2 1
#include <emmintrin.h>
#else
#define DOZLET_SCAN_SSE2 0
#endif

#if defined(__clang__) || defined(__GNUC__)
// For the scans that read whole aligned blocks, as C libraries do: the block that holds the NUL
// may extend past it, never onto another page, and address checking would flag those bytes.
#define DOZLET_READS_WHOLE_BLOCKS __attribute__((no_sanitize_address))
#else
#define DOZLET_READS_WHOLE_BLOCKS
#endif

namespace scan {

namespace words {

using Word = uintptr_t;
inline constexpr Word ONES = ~Word{0} / 0xFF;
inline constexpr Word HIGHS = ONES * 0x80;

// Nonzero when a byte of `word` is zero; exact, so a nonzero answer always means a match.
inline Word zeroByteIn(Word word) {
  return (word - ONES) & ~word & HIGHS;
}

inline const char* findEither(const char* at, const char* end, char a, char b) {
  const Word as = ONES * static_cast<uint8_t>(a), bs = ONES * static_cast<uint8_t>(b);
  for (; end - at >= static_cast<ptrdiff_t>(sizeof(Word)); at += sizeof(Word)) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    if ((zeroByteIn(word ^ as) | zeroByteIn(word ^ bs)) != 0) break;
  }
  while (at != end && *at != a && *at != b) ++at;
  return at;
}

inline const char* find(const char* at, const char* end, char c) {
  const Word cs = ONES * static_cast<uint8_t>(c);
  for (; end - at >= static_cast<ptrdiff_t>(sizeof(Word)); at += sizeof(Word)) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    if (zeroByteIn(word ^ cs) != 0) break;
  }
  while (at != end && *at != c) ++at;
  return at;
}

inline bool sameBytes(const char* a, const char* b, size_t count) {
  for (; count >= sizeof(Word); a += sizeof(Word), b += sizeof(Word), count -= sizeof(Word)) {
    Word x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    if (x != y) return false;
  }
  for (; count != 0; ++a, ++b, --count) {
    if (*a != *b) return false;
  }
  return true;
}

DOZLET_READS_WHOLE_BLOCKS inline const char* stopOrEnd(const char* at, char stop, size_t left) {
  for (; left != 0 && reinterpret_cast<uintptr_t>(at) % sizeof(Word) != 0; ++at, --left) {
    if (*at == stop || *at == '\0') return at;
  }
  const Word stops = ONES * static_cast<uint8_t>(stop);
  for (; left >= sizeof(Word); at += sizeof(Word), left -= sizeof(Word)) {
    Word word;
    std::memcpy(&word, at, sizeof word);
    if ((zeroByteIn(word) | zeroByteIn(word ^ stops)) != 0) break;
  }
  for (; left != 0 && *at != stop && *at != '\0'; ++at, --left) {
  }
  return at;
}

}  // namespace words

#if DOZLET_SCAN_SSE2
// Each file gets its own copy of these (they cannot be inlined into code built without SSE2), so
// that none is exchanged at link time for the copy of a file built for size.
namespace sse2 {

// Four blocks a step over long texts, so that a step is mostly compares; then one block a step.
// (No helper functions here: an SSE value passed between them would change the 32-bit ABI.)
__attribute__((target("sse2"))) static inline const char* findEither(const char* at,
                                                                     const char* end, char a,
                                                                     char b) {
  const __m128i as = _mm_set1_epi8(a), bs = _mm_set1_epi8(b);
  for (; end - at >= 64; at += 64) {
    const __m128i* const blocks = reinterpret_cast<const __m128i*>(at);
    const __m128i w = _mm_loadu_si128(blocks), x = _mm_loadu_si128(blocks + 1);
    const __m128i y = _mm_loadu_si128(blocks + 2), z = _mm_loadu_si128(blocks + 3);
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, as), _mm_cmpeq_epi8(w, bs)),
                                  _mm_or_si128(_mm_cmpeq_epi8(x, as), _mm_cmpeq_epi8(x, bs))),
                     _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(y, as), _mm_cmpeq_epi8(y, bs)),
                                  _mm_or_si128(_mm_cmpeq_epi8(z, as), _mm_cmpeq_epi8(z, bs))));
    if (_mm_movemask_epi8(hits) != 0) break;
  }
  for (; end - at >= 16; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const int hits =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, as), _mm_cmpeq_epi8(block, bs)));
    if (hits != 0) return at + __builtin_ctz(static_cast<unsigned>(hits));
  }
  return words::findEither(at, end, a, b);
}

__attribute__((target("sse2"))) static inline const char* find(const char* at, const char* end,
                                                               char c) {
  const __m128i cs = _mm_set1_epi8(c);
  for (; end - at >= 64; at += 64) {
    const __m128i* const blocks = reinterpret_cast<const __m128i*>(at);
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_loadu_si128(blocks), cs),
                                  _mm_cmpeq_epi8(_mm_loadu_si128(blocks + 1), cs)),
                     _mm_or_si128(_mm_cmpeq_epi8(_mm_loadu_si128(blocks + 2), cs),
                                  _mm_cmpeq_epi8(_mm_loadu_si128(blocks + 3), cs)));
    if (_mm_movemask_epi8(hits) != 0) break;
  }
  for (; end - at >= 16; at += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(block, cs));
    if (hits != 0) return at + __builtin_ctz(static_cast<unsigned>(hits));
  }
  return words::find(at, end, c);
}

__attribute__((target("sse2"))) static inline bool sameBytes(const char* a, const char* b,
                                                             size_t count) {
  for (; count >= 64; a += 64, b += 64, count -= 64) {
    const __m128i* const x = reinterpret_cast<const __m128i*>(a);
    const __m128i* const y = reinterpret_cast<const __m128i*>(b);
    const __m128i equal = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(x), _mm_loadu_si128(y)),
                      _mm_cmpeq_epi8(_mm_loadu_si128(x + 1), _mm_loadu_si128(y + 1))),
        _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(x + 2), _mm_loadu_si128(y + 2)),
                      _mm_cmpeq_epi8(_mm_loadu_si128(x + 3), _mm_loadu_si128(y + 3))));
    if (_mm_movemask_epi8(equal) != 0xFFFF) return false;
  }
  for (; count >= 16; a += 16, b += 16, count -= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) != 0xFFFF) return false;
  }
  return words::sameBytes(a, b, count);
}

__attribute__((target("sse2"))) DOZLET_READS_WHOLE_BLOCKS static inline const char* stopOrEnd(
    const char* at, char stop, size_t left) {
  for (; left != 0 && reinterpret_cast<uintptr_t>(at) % 16 != 0; ++at, --left) {
    if (*at == stop || *at == '\0') return at;
  }
  const __m128i stops = _mm_set1_epi8(stop), nuls = _mm_setzero_si128();
  // One block a step up to a 64-byte boundary, four from there: an aligned 64 bytes never
  // straddle a page.
  for (; left >= 16; at += 16, left -= 16) {
    if (reinterpret_cast<uintptr_t>(at) % 64 == 0 && left >= 64) {
      const __m128i* const blocks = reinterpret_cast<const __m128i*>(at);
      const __m128i w = _mm_load_si128(blocks), x = _mm_load_si128(blocks + 1);
      const __m128i y = _mm_load_si128(blocks + 2), z = _mm_load_si128(blocks + 3);
      const __m128i hits = _mm_or_si128(
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, stops), _mm_cmpeq_epi8(w, nuls)),
                       _mm_or_si128(_mm_cmpeq_epi8(x, stops), _mm_cmpeq_epi8(x, nuls))),
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(y, stops), _mm_cmpeq_epi8(y, nuls)),
                       _mm_or_si128(_mm_cmpeq_epi8(z, stops), _mm_cmpeq_epi8(z, nuls))));
      if (_mm_movemask_epi8(hits) == 0) {
        at += 48;  // and 16 more by the step
        left -= 48;
        continue;
      }
    }
    const __m128i block = _mm_load_si128(reinterpret_cast<const __m128i*>(at));
    const int hits =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, stops), _mm_cmpeq_epi8(block, nuls)));
    if (hits != 0) return at + __builtin_ctz(static_cast<unsigned>(hits));
  }
  return words::stopOrEnd(at, stop, left);
}

}  // namespace sse2

// The C runtime's start-up code has read the processor's features by the time any of this runs.
inline bool haveSse2() {
  return __builtin_cpu_supports("sse2") != 0;
}
#endif

// The first `c` in [at, end), or `end`; memchr, which is a byte a step in some C libraries.
inline const char* find(const char* at, const char* end, char c) {
#if DOZLET_SCAN_SSE2
  if (haveSse2()) return sse2::find(at, end, c);
#endif
  return words::find(at, end, c);
}

// The first byte in [at, end) that is `a` or `b`, or `end`. Reads only inside the range.
inline const char* findEither(const char* at, const char* end, char a, char b) {
#if DOZLET_SCAN_SSE2
  if (haveSse2()) return sse2::findEither(at, end, a, b);
#endif
  return words::findEither(at, end, a, b);
}

// The first `stop` or NUL in the NUL-terminated `text`, looking at no more than `limit` bytes
// (then text + limit).
inline const char* stopOrEnd(const char* text, char stop, size_t limit = SIZE_MAX) {
#if DOZLET_SCAN_SSE2
  if (haveSse2()) return sse2::stopOrEnd(text, stop, limit);
#endif
  return words::stopOrEnd(text, stop, limit);
}

// Whether two texts are equal, as std::string_view's == says (which calls memcmp).
inline bool same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
#if DOZLET_SCAN_SSE2
  if (haveSse2()) return sse2::sameBytes(a.data(), b.data(), a.size());
#endif
  return words::sameBytes(a.data(), b.data(), a.size());
}

// Each byte of `word` that equals `c`, as that byte's high bit: exact for every byte, where
// zeroByteIn may also flag the bytes above a match.
template <typename W>
inline W bytesEqualTo(W word, char c) {
  constexpr W ones = ~W{0} / 0xFF, lows = ones * 0x7F;
  const W v = word ^ (ones * static_cast<uint8_t>(c));
  return ~(((v & lows) + lows) | v) & (ones * 0x80);
}

// Every `from` in the `length` bytes at `text` becomes `to`, a machine word a step.
inline void replaceEvery(char* text, size_t length, char from, char to) {
  using words::Word;
  const auto change = static_cast<uint8_t>(from ^ to);
  for (; length >= sizeof(Word); text += sizeof(Word), length -= sizeof(Word)) {
    Word word;
    std::memcpy(&word, text, sizeof word);
    const Word hits = bytesEqualTo(word, from);
    if (hits == 0) continue;
    word ^= (hits >> 7) * change;
    std::memcpy(text, &word, sizeof word);
  }
  for (; length != 0; ++text, --length) {
    if (*text == from) *text = to;
  }
}

// strnlen; the GNU C library's own takes 32 bytes a step.
inline size_t boundedLength(const char* text, size_t limit) {
#if defined(__GLIBC__)
  return strnlen(text, limit);
#else
  return static_cast<size_t>(stopOrEnd(text, '\0', limit) - text);
#endif
}

}  // namespace scan
