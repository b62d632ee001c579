// A million random messages with random payloads through the real Dozlet.dll: every line that
// reaches the server stays one well-formed command, the handled flag is never cleared, and the
// module's heap stays flat. The module's heap calls are counted through its import table.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "away/messages.h"
#include "proxy.h"

namespace {

using standin::StandinProxy;

struct Heap {
  std::unordered_map<void*, size_t> blocks;
  size_t bytes = 0, peakBytes = 0, calls = 0;
  void add(void* p, size_t size) {
    if (p == nullptr) return;
    blocks[p] = size;
    bytes += size;
    peakBytes = std::max(peakBytes, bytes);
  }
  void remove(void* p) {
    auto it = blocks.find(p);
    if (it == blocks.end()) return;
    bytes -= it->second;
    blocks.erase(it);
  }
};
Heap heap;

void* __cdecl countedMalloc(size_t size) {
  ++heap.calls;
  void* p = std::malloc(size);
  heap.add(p, size);
  return p;
}
void* __cdecl countedCalloc(size_t count, size_t size) {
  ++heap.calls;
  void* p = std::calloc(count, size);
  heap.add(p, count * size);
  return p;
}
void* __cdecl countedRealloc(void* old, size_t size) {
  ++heap.calls;
  heap.remove(old);
  void* p = std::realloc(old, size);
  heap.add(p, size);
  return p;
}
void __cdecl countedFree(void* p) {
  heap.remove(p);
  std::free(p);
}

const std::vector<standin::Redirect> COUNTED_HEAP = {
    {"msvcrt.dll", "malloc", reinterpret_cast<const void*>(&countedMalloc)},
    {"msvcrt.dll", "calloc", reinterpret_cast<const void*>(&countedCalloc)},
    {"msvcrt.dll", "realloc", reinterpret_cast<const void*>(&countedRealloc)},
    {"msvcrt.dll", "free", reinterpret_cast<const void*>(&countedFree)},
};

constexpr uint32_t CODES[] = {WM_KEYDOWN,        WM_TIMER,      QM_CONNECTED,       QM_DISCONNECTED,
                              QM_ACTIVITY,       QM_PLAYERDESC, QM_WHISPERRECEIVED, QM_CLIENTLINE,
                              QM_WHISPERDISPLAY, QM_MODULEID,   WM_KEYUP,           0x4FF};

// Mostly short texts, now and then up to 64 KB, drawn from characters that matter: blanks and
// bars in names, line breaks, tag pieces, "@afk".
std::string randomText(std::mt19937& rng) {
  static const char* const pieces[] = {"a",    "Z",      " ",       "|",      "\n",
                                       "\r",   "<desc>", "<furre>", "<hour>", "<spam>",
                                       "@afk", "<",      ">",       "x y",    "\xE9"};
  const unsigned shape = rng() % 100;
  size_t length = shape < 70 ? rng() % 16 : shape < 97 ? rng() % 600 : rng() % 65536;
  std::string text;
  if (rng() % 8 == 0) text = "@afk";
  while (text.size() < length) text += pieces[rng() % std::size(pieces)];
  text.resize(std::min(text.size(), size_t{65535}));
  return text;
}

bool wellFormed(const std::string& line) {
  return line.size() >= 2 && line.front() == '\n' && line.back() == '\n' &&
         line.find_first_of("\r\n", 1) == line.size() - 1;
}

TEST(Stress, AMillionRandomMessagesKeepLinesWellFormedAndTheHeapFlat) {
  constexpr size_t MESSAGES = 1'000'000;
  StandinProxy proxy;
  standin::LoadOptions options;
  options.redirects = COUNTED_HEAP;
  // A blacklist, so that listed furres and hiding come into play.
  options.settings =
      std::string("\x3C\0\0\0\x06\0\0\0\x05\0\0\0<desc>wh <f\x07\x02\0\0\0Ann\0Z\0", 31);
  proxy.load(options);
  heap = {};  // what the load allocated is the settings; count from here

  std::mt19937 rng(1222);
  size_t lines = 0, malformed = 0, cleared = 0, longest = 0;
  size_t liveAtTenth = 0, bytesAtTenth = 0, maxLiveAfterTenth = 0, maxBytesAfterTenth = 0;
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < MESSAGES; ++i) {
    const unsigned kind = rng() % 100;
    size_t mark = proxy.mark();
    if (kind < 2) {
      proxy.activate(rng() % 3 == 0 ? 0 : 1);
    } else if (kind < 4) {
      proxy.advance(static_cast<int>(rng() % 400) - 50);
    } else if (kind < 12) {
      proxy.wait(1 + rng() % 3);
    } else {
      const uint32_t msg = CODES[rng() % std::size(CODES)];
      const uint8_t handledIn = rng() % 4 == 0;
      uint8_t handled;
      if (msg == WM_TIMER) {
        handled = proxy.pump(msg, rng() % 2 ? IDLE_TIMER_ID : 42, handledIn);
      } else if (msg == QM_MODULEID) {
        handled = proxy.pump(msg, rng() % 100, handledIn);
      } else {
        handled = proxy.textMessage(msg, randomText(rng), handledIn).handled;
      }
      if (handledIn && !handled) ++cleared;
    }
    for (const std::string& line : proxy.serverLines(mark)) {
      ++lines;
      longest = std::max(longest, line.size());
      if (!wellFormed(line)) ++malformed;
    }
    proxy.clearEvents();
    if (i + 1 == MESSAGES / 10) {
      liveAtTenth = heap.blocks.size();
      bytesAtTenth = heap.peakBytes;
    } else if (i + 1 > MESSAGES / 10) {
      maxLiveAfterTenth = std::max(maxLiveAfterTenth, heap.blocks.size());
      maxBytesAfterTenth = std::max(maxBytesAfterTenth, heap.bytes);
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const size_t liveAtEnd = heap.blocks.size();
  proxy.shutdown();

  std::printf(
      "stress: %zu messages in %.1f s, %zu lines sent (longest %zu bytes), %zu heap calls;\n"
      "        live blocks %zu at 10%%, at most %zu after, %zu at the end, %zu after Shutdown;\n"
      "        peak heap bytes %zu in the first 10%%, at most %zu after\n",
      MESSAGES, seconds, lines, longest, heap.calls, liveAtTenth, maxLiveAfterTenth, liveAtEnd,
      heap.blocks.size(), bytesAtTenth, maxBytesAfterTenth);
  EXPECT_GT(lines, 1000u);
  EXPECT_EQ(malformed, 0u);
  EXPECT_EQ(cleared, 0u);
  EXPECT_EQ(proxy.anomalies(), std::vector<std::string>{});
  // Flat: beyond the settings the module holds at most its five strings (the captured
  // description, the two working templates and the templates of the last two away texts on the
  // server), one payload and four templates, and the journals it handed over when a connection
  // came back as another character, JOURNALS_KEPT of them with a payload and a template each,
  // however long it runs.
  constexpr size_t KEPT = 8;
  EXPECT_LE(maxLiveAfterTenth, 5u + 2 * KEPT);
  EXPECT_LE(maxBytesAfterTenth, 65536u + 4 * 2048u + KEPT * (65536u + 2048u));
  EXPECT_LE(liveAtTenth, 5u + 2 * KEPT);
  EXPECT_EQ(heap.blocks.size(), 0u)
      << "Shutdown releases every block the module allocated since load";
}

}  // namespace
