// Any sequence of export calls and proxy messages, with payloads up to 64 KB: every line sent is
// one well-formed command that fits its buffer, the handled flag follows its rules, and no furre
// gets more than ten automatic replies that follow each other by less than a minute.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "away/dispatch.h"
#include "away/engine.h"
#include "away/activation.h"
#include "away/messages.h"
#include "away/ports.h"
#include "away/state.h"
#include "settings/codec.h"
#include "settings/model.h"

namespace {

uint32_t fuzzClock = 1'900'000'000;
// The seconds the clock has moved forward: what the module's time cannot outrun, as a clock set
// back moves it by nothing.
uint32_t forwardSeconds = 0;
std::vector<std::string> lines;

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return size_ == 0; }
  uint8_t byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
  // A text of up to 64 KB: from a short pattern, so that long names and lines cost little input,
  // or, when the form byte's high bit is set, the input's own next bytes, as a name, a
  // description, a line or a whole settings file arrives.
  std::string text() {
    const size_t length = u16();
    const uint8_t form = byte();
    if (form & 0x80) return raw(length);
    const size_t patternLength = 1 + form % 16;
    char pattern[16];
    for (size_t i = 0; i < patternLength; ++i) pattern[i] = static_cast<char>(byte());
    // One copy of the pattern, then what is written doubled until the text is full: a few copies
    // rather than one append for each repetition.
    std::string out;
    out.reserve(length);
    out.append(pattern, std::min(patternLength, length));
    while (out.size() < length) out.append(out, 0, std::min(out.size(), length - out.size()));
    return out;
  }

 private:
  std::string raw(size_t length) {
    const size_t taken = length < size_ ? length : size_;
    std::string out(reinterpret_cast<const char*>(data_), taken);
    data_ += taken;
    size_ -= taken;
    return out;
  }

  const uint8_t* data_;
  size_t size_;
};

constexpr uint32_t CODES[] = {WM_KEYDOWN,         WM_TIMER,      QM_CONNECTED,
                              QM_DISCONNECTED,    QM_ACTIVITY,   QM_PLAYERDESC,
                              QM_WHISPERRECEIVED, QM_CLIENTLINE, QM_WHISPERDISPLAY,
                              QM_MODULEID,        0x101,         0x4FF};

void check(bool ok) {
  if (!ok) std::abort();
}

// A restore line is sized to the captured description, as it was before the step or as the step
// captured it from a reported away text.
void checkLines(size_t from, size_t savedLength) {
  const size_t capturedLength = awayState.savedDesc.view().size();
  for (size_t i = from; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    check(line.size() >= 2 && line.front() == '\n' && line.back() == '\n');
    const std::string_view inside(line.data() + 1, line.size() - 2);
    check(inside.find('\n') == std::string_view::npos &&
          inside.find('\r') == std::string_view::npos);
    const bool restore = line.compare(0, 6, "\ndesc ") == 0 &&
                         (line.size() == savedLength + 7 || line.size() == capturedLength + 7);
    check(line.size() <= LINE_BUFFER_SIZE - 1 || restore);
  }
}

// Replies to one furre less than a minute apart in forward seconds belong to one burst: every
// whisper between them was too. A clock set back neither ends a burst nor lengthens it; an unload
// ends every burst.
struct ReplyChain {
  uint32_t last;
  uint32_t replies;
};
std::map<std::string, ReplyChain> chains;

void checkBursts(size_t from) {
  for (size_t i = from; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.compare(0, 4, "\nwh ") != 0) continue;
    std::string furre = line.substr(4, line.find(' ', 4) - 4);
    for (char& c : furre) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c == '|') c = ' ';
    }
    auto [chain, fresh] = chains.try_emplace(std::move(furre), ReplyChain{forwardSeconds, 0});
    ReplyChain& c = chain->second;
    if (!fresh && forwardSeconds - c.last >= 60) c.replies = 0;
    c.last = forwardSeconds;
    check(++c.replies <= 10);
  }
}

// From a dropped connection until the next report the character may be another one: no
// description line goes out, away or restore.
bool dropUnreported = false;

void checkNoDescriptionLine(size_t from) {
  for (size_t i = from; i < lines.size(); ++i) check(lines[i].compare(0, 6, "\ndesc ") != 0);
}

void step(Input& in) {
  const uint8_t op = in.byte();
  const size_t before = lines.size();
  const size_t savedLength = awayState.savedDesc.view().size();
  const bool wasUnreported = dropUnreported;
  switch (op % 8) {
    case 0:
      activationRequested(in.byte()) ? switchOn() : switchOff();
      break;
    case 1: {
      releaseState();
      if (dropUnreported) checkNoDescriptionLine(before);
      chains.clear();
      dropUnreported = false;  // a fresh module knows no description at all
      const std::string file = in.text();
      if (file.empty()) {
        defaultSettings(settings);
      } else {
        decodeSettings(reinterpret_cast<const uint8_t*>(file.data()), file.size(), settings);
      }
      resetWorkingTemplates();
      break;
    }
    case 2: {
      const auto by = static_cast<int16_t>(in.u16());
      fuzzClock += static_cast<uint32_t>(by);
      if (by > 0) forwardSeconds += static_cast<uint32_t>(by);
      break;
    }
    default: {
      const uint32_t msg = CODES[in.byte() % std::size(CODES)];
      const uint8_t handledIn = in.byte() & 1;
      std::string payload = in.text();
      uintptr_t wParam = reinterpret_cast<uintptr_t>(payload.data());
      if (msg == WM_TIMER) wParam = (op & 0x80) ? IDLE_TIMER_ID : 3876;
      if (msg == QM_MODULEID) wParam = payload.size();
      const bool wasConnected = awayState.connected, wasActive = awayState.active;
      const bool hadDesc = awayState.descWorking.present();
      uint8_t handled = handledIn;
      dispatchMessage(msg, wParam, &handled);
      check(handled == 0 || handled == 1);
      check(!handledIn || handled);  // never cleared
      if (handled && !handledIn) {
        switch (msg) {
          case WM_TIMER:
            check(wParam == IDLE_TIMER_ID && wasConnected);
            break;
          case QM_CLIENTLINE:
            check(wasActive && hadDesc && std::strncmp(payload.c_str(), "@afk", 4) == 0);
            break;
          case QM_WHISPERRECEIVED:
          case QM_WHISPERDISPLAY:
            check(wasActive && settings.hideBlacklisted);
            break;
          default:
            check(false);
        }
      }
      if (msg == WM_TIMER)
        check(handled == (handledIn || (wParam == IDLE_TIMER_ID && wasConnected)));
      if (msg == QM_PLAYERDESC && !handledIn) dropUnreported = false;  // its restore may go now
      if (msg == QM_DISCONNECTED) dropUnreported = true;
      break;
    }
  }
  checkLines(before, savedLength);
  checkBursts(before);
  if (wasUnreported && dropUnreported) checkNoDescriptionLine(before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ports = UNBOUND_PORTS;
  ports.sendToServer = [](uint32_t, const char* bytes, uint32_t count) {
    lines.emplace_back(bytes, count);
  };
  ports.readClock = [] { return fuzzClock; };
  defaultSettings(settings);
  resetWorkingTemplates();
  Input in(data, size);
  while (!in.empty()) step(in);
  if (dropUnreported) {
    const size_t before = lines.size();
    releaseState();
    checkNoDescriptionLine(before);
  } else {
    releaseState();
  }
  dropUnreported = false;
  awayState = AwayState{};
  // Nothing allocated here outlives the input: an input that leaves memory behind is run once
  // more under the leak checker, which took as long again as the input itself.
  std::vector<std::string>().swap(lines);
  chains.clear();
  return 0;
}
