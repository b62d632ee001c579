/*
 * Plays a script line by line against the proxy and a simulated game server, and writes the
 * transcript as it goes. Each line is echoed, its first word picks a call on the proxy or the
 * server, and the events and anomalies which that call added to the proxy's lists are then printed
 * from where the last flush stopped. Expectations read the same event list through separate counts
 * of what has been matched, so printing an event does not use it up. An unmet expectation, an
 * anomaly or a step that throws raises one shared failure count, and play goes on with the next
 * line.
 */
#include "session.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "server.h"
#include "text.h"

namespace standin {

namespace {

// The result is a view into the caller's characters, so they must outlive it. Text of nothing but
// blanks gives an empty view.
std::string_view trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Splits off the first blank-separated word.
std::string_view takeWord(std::string_view& text) {
  // Leading blanks go first; otherwise the search for the word's end would stop at position 0 and
  // return an empty word.
  text = trim(text);
  const size_t end = text.find_first_of(" \t");
  const std::string_view word = text.substr(0, end);
  // The remainder is trimmed as well, so callers can test rest.empty() and rest.front() directly:
  // from "pump 5  7" the first call returns "pump" and leaves "5  7". The case without a blank is
  // separate because substr(npos) would throw.
  text = end == std::string_view::npos ? std::string_view() : trim(text.substr(end));
  return word;
}

// Handle values differ from run to run, so the transcript names the window's role instead of
// printing the handle.
std::string windowName(HWND window, HWND hostWindow) {
  if (window == hostWindow) return "the host window";
  if (window == nullptr) return "no window";
  return "another window";
}

// Thrown when a step cannot be played as written. play() catches it per line, so a bad step costs
// one failure and the script continues.
struct StepError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Keeps references to the proxy, the stream and the options, which must outlive it. The server's
// callbacks capture this, so a Player must stay where it was constructed.
class Player {
 public:
  // The print positions start at the present ends of the proxy's lists, so events from before this
  // session stay out of its transcript.
  Player(StandinProxy& proxy, std::ostream& out, const SessionOptions& options)
      : proxy_(proxy),
        server_(proxy),
        out_(out),
        options_(options),
        base_(proxy.now()),
        printed_(proxy.events().size()),
        anomaliesPrinted_(proxy.anomalies().size()) {
    // Events that led up to the report are flushed first, so the transcript keeps cause above
    // effect.
    server_.onReport([this](const std::string& desc) {
      flushEvents();
      out_ << stamp() << " the server reports " << quoted(desc) << "\n";
    });
    // The two callbacks work as a pair: the first stores the sender's name, and the second uses it
    // as the text to compare the returned buffer with. The second therefore relies on the first
    // having run for the same answer.
    server_.onAnswer(
        [this](const std::string& from) {
          flushEvents();
          out_ << stamp() << " the server brings a whisper from " << quoted(from) << "\n";
          answerFrom_ = from;
        },
        [this](const TextResult& result) { shownResult(result, answerFrom_); });
  }

  SessionTally play(std::istream& script) {
    SessionTally tally;
    std::string text;
    int number = 0;
    while (std::getline(script, text)) {
      // Blank and comment lines are counted too, so the number in a failure message matches the
      // line in the script.
      ++number;
      // The step is a view into text and is valid only until the next getline.
      const std::string_view step = trim(text);
      if (step.empty() || step.front() == '#') continue;
      out_ << "> " << step << "\n";
      const int failuresBefore = failures_;
      try {
        playStep(step);
        // Answers that have come due are delivered after each step, within the same try, so an
        // exception they raise is charged to this line.
        server_.deliverAnswers();
        if (server_.answersCut()) {
          fail("more than " + std::to_string(GameServer::ANSWERS_AT_ONCE) +
               " answers at once: the exchange does not end");
        }
      } catch (const std::exception& error) {
        fail("line " + std::to_string(number) + ": " + error.what());
      }
      // Works on a copy of the view, since takeWord shortens its argument. It comes after the try
      // block, so an expect step that threw is still counted as an expectation, though not as
      // held: with 2 failures before the step and 3 after, only the first tally goes up.
      std::string_view words = step;
      if (takeWord(words) == "expect") {
        ++tally.expectations;
        if (failures_ == failuresBefore) ++tally.expectationsHeld;
      }
      // Also reached when the step threw, so whatever it caused before failing is still shown.
      flushEvents();
    }
    tally.failures = failures_;
    return tally;
  }

 private:
  // Dispatches on the first word; each branch returns, so falling through to the end means the
  // word is unknown. The helpers called here leave the handled flag in lastHandled_ where a later
  // expect step needs it.
  void playStep(std::string_view step) {
    std::string_view rest = step;
    std::string_view command = takeWord(rest);
    uint8_t handledIn = 0;
    // The prefix shifts the command by one word: "handled key" plays the key step with handledIn
    // 1.
    if (command == "handled") {  // the message arrives already consumed
      handledIn = 1;
      command = takeWord(rest);
    }
    if (command == "load") return proxy_.load(loadOptions(rest, false));
    // A restart keeps the module folder unless the step says folder=fresh, while load starts with
    // keepFolder false unless it says folder=keep.
    if (command == "restart") return server_.restart(loadOptions(rest, true));
    if (command == "connect") return pumped(server_.connect());
    if (command == "disconnect") return pumped(server_.disconnect());
    if (command == "activity") return pumped(proxy_.activity(handledIn));
    if (command == "key") return pumped(proxy_.key(handledIn));
    if (command == "moduleid") return pumped(proxy_.newModuleId(number32(rest)));
    if (command == "pump") {
      // The message number must be taken before rest is tested, because takeWord removes it. "pump
      // 0x10 3" gives msg 16 and wParam 3; "pump 0x10" gives wParam 0.
      const uint32_t msg = number32(takeWord(rest));
      const uint32_t wParam = rest.empty() ? 0 : number32(rest);
      return pumped(proxy_.pump(msg, wParam, handledIn));
    }
    // These four steps differ only in the message number. texted() sends the text, records the
    // flag and prints the buffer if it came back changed.
    if (command == "playerdesc") return texted(0x42E, textArgument(rest), handledIn);
    if (command == "line") return texted(0x44F, textArgument(rest), handledIn);
    if (command == "whisper") return texted(0x44A, textArgument(rest), handledIn);
    if (command == "display") return texted(0x452, textArgument(rest), handledIn);
    // Stands below the message steps because the ones after it have nowhere to pass the flag;
    // without this check the prefix would be dropped silently.
    if (handledIn != 0) throw StepError("\"handled\" goes only before a message step");
    if (command == "setdesc") {
      if (!server_.connected()) throw StepError("the player sets a description when connected");
      const std::string text = textArgument(rest);
      return reported(server_.playerSets(text), text);
    }
    if (command == "report") return report(rest);
    if (command == "character") return character(rest);
    if (command == "answer") return answer(rest);
    if (command == "screen") return screen(rest);
    if (command == "wait") return wait(number32(rest));
    // Goes straight to the proxy, whereas wait goes through the server and prints a tick summary.
    if (command == "advance") return proxy_.advance(static_cast<int64_t>(number32(rest)));
    if (command == "clock") {
      // Uses parseNumber rather than number32, so a clock value may exceed 32 bits.
      const auto value = parseNumber(rest);
      if (!value) throw StepError("clock wants a number of seconds");
      proxy_.setClock(static_cast<int64_t>(*value));
      // Stamps restart from the new clock instead of jumping by the difference. Events of earlier
      // steps are already printed at this point, so their stamps are unaffected.
      base_ = proxy_.now();
      return;
    }
    if (command == "activate") return proxy_.activate(number32(rest));
    if (command == "beckon") return proxy_.beckon();
    if (command == "shutdown") return proxy_.shutdown();
    if (command == "exit") return exitProcess();
    if (command == "expect") return expect(rest);
    throw StepError("unknown step \"" + std::string(command) + "\"");
  }

  // The proxy's process ends with the module still loaded, as when the player closes it without
  // the proxy unloading its modules: ExitProcess, with the status the session has earned so far.
  [[noreturn]] void exitProcess() {
    // Must run before the exit status is worked out, since anomalies found here add to failures_.
    flushEvents();
    out_ << "the process ends with the module loaded\n";
    // ExitProcess does not unwind this stack or run the destructors of its objects, so text still
    // buffered in the stream would be lost without an explicit flush.
    out_.flush();
    std::fflush(stdout);
    std::fflush(stderr);
    ExitProcess(failures_ == 0 ? 0 : 1);
  }

  // Builds a fresh set of options on each call, so nothing carries over from an earlier load. Keys
  // left out keep the defaults of LoadOptions, and a repeated key takes its last value.
  LoadOptions loadOptions(std::string_view rest, bool keepFolder) {
    LoadOptions options;
    options.modulePath = options_.modulePath;
    options.keepFolder = keepFolder;
    while (!rest.empty()) {
      const std::string_view pair = takeWord(rest);
      // Splits at the first equals sign, so a value may contain more of them: "settings=file:a=b"
      // has the key "settings" and the value "file:a=b". A value cannot contain a blank, because
      // takeWord has already split there.
      const size_t equals = pair.find('=');
      if (equals == std::string_view::npos) {
        throw StepError("load wants key=value, not \"" + std::string(pair) + "\"");
      }
      const std::string_view key = pair.substr(0, equals);
      const std::string_view value = pair.substr(equals + 1);
      if (key == "version") {
        options.version = number32(value);
      } else if (key == "moduleid") {
        options.moduleId = number32(value);
      } else if (key == "settings") {
        options.settings = settingsBytes(value);
      } else if (key == "support") {
        options.support = supportKind(value);
      } else if (key == "notices") {
        if (value == "given") {
          options.notices = SessionNotices::Given;
        } else if (value == "missing") {
          options.notices = SessionNotices::Missing;
        } else if (value == "refused") {
          options.notices = SessionNotices::Refused;
        } else {
          throw StepError("notices is given, missing or refused");
        }
      } else if (key == "folder") {
        if (value != "fresh" && value != "keep") throw StepError("folder is fresh or keep");
        options.keepFolder = value == "keep";
      } else {
        throw StepError("load knows no \"" + std::string(key) + "\"");
      }
    }
    return options;
  }

  void report(std::string_view rest) {
    const std::string_view when = trim(rest);
    if (when == "before") {
      server_.setReport(DescReport::BeforeConnected);
    } else if (when == "after") {
      server_.setReport(DescReport::AfterConnected);
    } else if (when == "none") {
      server_.setReport(DescReport::None);
    } else {
      throw StepError("report is before, after or none");
    }
  }

  // "character NAME [TEXT]": the next connection logs in as NAME.
  void character(std::string_view rest) {
    const std::string name(takeWord(rest));
    if (name.empty()) throw StepError("character wants a name");
    if (server_.connected()) throw StepError("another character logs in on a new connection");
    // Keeps a missing text apart from an empty one: "character Fox" passes no description, while
    // the same step followed by an empty pair of quotes passes an empty one.
    std::optional<std::string> desc;
    if (!rest.empty()) desc = textArgument(rest);
    server_.logIn(name, desc);
  }

  // "answer SECONDS NAME", or "answer none".
  void answer(std::string_view rest) {
    // Tested before the number is read, because number32 would reject the word.
    if (trim(rest) == "none") return server_.stopAnswering();
    // Only the delay is taken as a word, so the name may contain blanks: "answer 5 Red Fox" gives
    // a delay of 5 and the name "Red Fox".
    const uint32_t delay = number32(takeWord(rest));
    const std::string name = textArgument(rest);
    if (name.empty()) throw StepError("answer wants a number of seconds and a furre's name");
    server_.answerWhispers(name, delay);
  }

  void screen(std::string_view rest) {
    const std::string_view state = trim(rest);
    if (state == "open") {
      proxy_.setScreen(Screen::Open);
    } else if (state == "locked") {
      proxy_.setScreen(Screen::Locked);
    } else if (state == "saver") {
      proxy_.setScreen(Screen::Saver);
    } else if (state == "secure") {
      proxy_.setScreen(Screen::Secure);
    } else if (state == "disconnected") {
      proxy_.setScreen(Screen::Disconnected);
    } else {
      throw StepError("screen is open, locked, saver, secure or disconnected");
    }
  }

  // No value means no settings at all, which differs from settings that are present but empty:
  // "hex:" with no digits after it yields an empty string.
  std::optional<std::string> settingsBytes(std::string_view value) {
    if (value == "none") return std::nullopt;
    if (value == "default") return StandinProxy::defaultSettings();
    if (value.substr(0, 4) == "hex:") {
      auto bytes = parseHexBytes(value.substr(4));
      if (!bytes) throw StepError("settings=hex: wants pairs of hex digits");
      return bytes;
    }
    if (value.substr(0, 5) == "file:") {
      // The folder is joined as it stands, so it has to end with its separator already.
      const std::string path = options_.scriptFolder + std::string(value.substr(5));
      // Binary mode keeps the bytes exact; text mode on Windows would turn CR LF pairs into single
      // line feeds.
      std::ifstream file(path, std::ios::binary);
      if (!file) throw StepError("cannot read " + std::string(value.substr(5)));
      return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    throw StepError("settings is none, default, hex:BYTES or file:PATH");
  }

  static Support supportKind(std::string_view value) {
    if (value == "present") return Support::Present;
    if (value == "absent") return Support::Absent;
    if (value == "no-fillquilinfo") return Support::WithoutFillQuilInfo;
    if (value == "no-fillquilexports") return Support::WithoutFillQuilExports;
    throw StepError("support is present, absent, no-fillquilinfo or no-fillquilexports");
  }

  // Takes decimal or 0x notation. Empty text is refused as well, so a step that lacks its number
  // fails instead of using 0. 4294967295 passes and 4294967296 throws.
  static uint32_t number32(std::string_view text) {
    const auto value = parseNumber(trim(text));
    if (!value || *value > UINT32_MAX) {
      throw StepError("\"" + std::string(text) + "\" is not a 32-bit number");
    }
    return static_cast<uint32_t>(*value);
  }

  // The rest of the line as it stands, or a quoted string with escapes for exact bytes.
  static std::string textArgument(std::string_view rest) {
    // Unquoted text has already lost its outer blanks in takeWord, so a text with blanks at either
    // end, or one that begins with a quote, needs the quoted form.
    if (rest.empty() || rest.front() != '"') return std::string(rest);
    size_t pos = 0;
    std::string error;
    auto text = parseQuoted(rest, pos, error);
    if (!text) throw StepError(error);
    // parseQuoted leaves pos just past the closing quote; only blanks may follow it.
    if (!trim(rest.substr(pos)).empty()) throw StepError("text after the closing quote");
    return *text;
  }

  // Serves the steps that return a flag and no text. The flag is stored for a later expect, and
  // the events are printed above the "handled" line they belong to.
  void pumped(uint8_t handled) {
    lastHandled_ = handled;
    flushEvents();
    if (handled != 0) out_ << stamp() << " handled\n";
  }

  void texted(uint32_t msg, const std::string& text, uint8_t handledIn) {
    reported(proxy_.textMessage(msg, text, handledIn), text);
  }

  // Records the flag before showing the result. Answers go to shownResult directly, which is how
  // they leave lastHandled_ alone.
  void reported(const TextResult& result, const std::string& text) {
    lastHandled_ = result.handled;
    shownResult(result, text);
  }

  // What a message step or an answer's whisper left: the buffer when changed, the flag when set.
  void shownResult(const TextResult& result, const std::string& text) {
    flushEvents();
    if (result.buffer != text) out_ << stamp() << " buffer " << quoted(result.buffer) << "\n";
    if (result.handled != 0) out_ << stamp() << " handled\n";
  }

  void wait(uint32_t seconds) {
    // The proxy's tick counts are running totals, so the share of this wait is a difference: 10
    // delivered before and 13 after prints 3 ticks.
    const TickCount before = proxy_.ticks();
    server_.wait(seconds);
    flushEvents();
    const uint32_t delivered = proxy_.ticks().delivered - before.delivered;
    const uint32_t handled = proxy_.ticks().handled - before.handled;
    if (delivered != 0) {
      out_ << stamp() << " " << delivered << " ticks, " << handled << " handled\n";
    }
  }

  void expect(std::string_view rest) {
    std::string_view what = takeWord(rest);
    if (what == "desc") return expectDesc(rest);
    if (what == "handled" || what == "unhandled") {
      // Empty until a first message step has run, which separates "no message yet" from a flag of
      // 0.
      if (!lastHandled_) throw StepError("expect " + std::string(what) + " follows no message");
      if ((*lastHandled_ != 0) != (what == "handled")) {
        fail("expect " + std::string(what) + ": the flag came back " +
             std::to_string(*lastHandled_));
      }
      return;
    }
    const bool none = what == "no";
    // Moves on to the kind: for "expect no box" the word becomes "box" and none stays set.
    if (none) what = takeWord(rest);
    // The kind and its count are chosen together. Each kind has its own position, so matching a
    // server line does not skip a client line logged before it.
    EventKind kind;
    size_t* consumed;
    if (what == "server") {
      kind = EventKind::SendToServer;
      consumed = &serverConsumed_;
    } else if (what == "client") {
      kind = EventKind::ShowToClient;
      consumed = &clientConsumed_;
    } else if (what == "box") {
      kind = EventKind::MessageBox;
      consumed = &boxConsumed_;
    } else {
      throw StepError("expect server, client, box, no …, handled or unhandled");
    }
    // Rescans the whole list and keeps the events of this kind beyond those already consumed: with
    // server texts A, B, C and a count of 1, pending holds B and C. The pointers refer to the
    // proxy's own list, so nothing that adds events may run while they are in use.
    std::vector<const Event*> pending;
    size_t seen = 0;
    for (const Event& event : proxy_.events()) {
      if (event.kind != kind) continue;
      if (seen++ >= *consumed) pending.push_back(&event);
    }
    // Each unwanted event is a failure of its own. All of them are then consumed, so a later
    // expectation does not meet them again.
    if (none) {
      if (!rest.empty()) throw StepError("expect no " + std::string(what) + " takes nothing more");
      for (const Event* event : pending) {
        fail("expect no " + std::string(what) + ": " + quoted(event->text));
      }
      *consumed += pending.size();
      return;
    }
    if (rest.empty() || rest.front() != '"') throw StepError("expect wants a quoted text");
    const std::string wanted = textArgument(rest);
    if (pending.empty()) {
      fail("expect " + std::string(what) + " " + quoted(wanted) + ": there is none");
      return;
    }
    // One event is consumed even when its text turns out wrong, so a single mismatch does not put
    // the following expectations out of step.
    ++*consumed;
    if (pending.front()->text != wanted) {
      fail("expect " + std::string(what) + ": wanted " + quoted(wanted));
      // Written directly rather than through fail(), so a mismatch counts as one failure although
      // it takes two lines.
      out_ << "!!   got " << quoted(pending.front()->text) << "\n";
    }
  }

  // What the character shows on the server.
  // "expect desc [CHARACTER] TEXT": the character logged in, or the one named.
  void expectDesc(std::string_view rest) {
    std::optional<std::string> name;
    // A word without an opening quote can only be the character's name, which must therefore be a
    // single word here.
    if (!rest.empty() && rest.front() != '"') name = std::string(takeWord(rest));
    if (rest.empty() || rest.front() != '"') throw StepError("expect desc wants a quoted text");
    const std::string wanted = textArgument(rest);
    const std::optional<std::string> shown =
        name ? server_.descriptionOf(*name) : server_.description();
    if (!shown) {
      fail("expect desc " + quoted(wanted) + ": the server shows no description");
    } else if (*shown != wanted) {
      fail("expect desc: wanted " + quoted(wanted));
      out_ << "!!   got " << quoted(*shown) << "\n";
    }
  }

  // Safe to repeat, since it resumes at the stored positions and prints nothing twice. That relies
  // on both lists growing only at their ends.
  void flushEvents() {
    const auto& events = proxy_.events();
    for (; printed_ < events.size(); ++printed_) {
      const Event& event = events[printed_];
      // Uses the time stored in the event, not the current time, so an event flushed after a long
      // wait still shows when it happened.
      out_ << elapsedStamp(event.time - base_) << " " << describeEvent(event, proxy_.hostWindow())
           << "\n";
    }
    const auto& anomalies = proxy_.anomalies();
    for (; anomaliesPrinted_ < anomalies.size(); ++anomaliesPrinted_) {
      fail("interface: " + anomalies[anomaliesPrinted_]);
    }
  }

  void fail(const std::string& what) {
    ++failures_;
    out_ << "!! " << what << "\n";
  }

  std::string stamp() const { return elapsedStamp(proxy_.now() - base_); }

  StandinProxy& proxy_;
  GameServer server_;
  std::ostream& out_;
  const SessionOptions& options_;
  // The proxy time shown as 00:00:00. Set at construction and again by the clock step.
  int64_t base_;
  // Index of the first event not yet printed; independent of the consumed counts below.
  size_t printed_;
  size_t anomaliesPrinted_;
  // How many events of each kind the expect steps have used up so far.
  size_t serverConsumed_ = 0;
  size_t clientConsumed_ = 0;
  size_t boxConsumed_ = 0;
  std::optional<uint8_t> lastHandled_;  // of the last message step, not of an answer
  std::string answerFrom_;
  int failures_ = 0;
};

}  // namespace

// Hours do not wrap into days: 90061 seconds gives [25:01:01]. A negative time gets its sign in
// front of the hours, so -65 gives [-00:01:05].
std::string elapsedStamp(int64_t seconds) {
  const bool negative = seconds < 0;
  const uint64_t magnitude =
      negative ? static_cast<uint64_t>(-seconds) : static_cast<uint64_t>(seconds);
  // Large enough for the extreme: a 64-bit number of seconds has at most 16 digits of hours, which
  // makes 26 characters with the terminator.
  char text[40];
  std::snprintf(text, sizeof text, "[%s%02llu:%02llu:%02llu]", negative ? "-" : "",
                static_cast<unsigned long long>(magnitude / 3600),
                static_cast<unsigned long long>(magnitude / 60 % 60),
                static_cast<unsigned long long>(magnitude % 60));
  return text;
}

// Optional parts appear only when a field departs from the ordinary case, which keeps common lines
// short. A kind without a case here would give an empty line.
std::string describeEvent(const Event& event, HWND hostWindow) {
  std::ostringstream line;
  switch (event.kind) {
    case EventKind::FillQuilInfo:
      line << "support: FillQuilInfo";
      break;
    case EventKind::FillQuilExports:
      line << "support: FillQuilExports";
      break;
    case EventKind::GetVersion:
      line << "proxy: getVersion() -> " << event.value;
      break;
    case EventKind::GetModuleFolder:
      line << "proxy: getModuleFolder() -> the module folder";
      if (!event.ownInstance) line << " (for a foreign instance)";
      break;
    case EventKind::ActivateModule:
      line << "proxy: activateModule(" << event.value << ")";
      if (event.ownInstance) {
        // Any nonzero value is shown as 1: a value of 7 prints activateModule(7) -> Activate(1).
        line << " -> Activate(" << (event.value != 0 ? 1 : 0) << ")";
      } else {
        line << " for a foreign instance: ignored";
      }
      break;
    case EventKind::SendToServer:
      line << "server (id " << event.moduleId << ") " << quoted(event.text);
      // The count passed with the text is printed only when it disagrees with the text's real
      // length.
      if (event.count != event.text.size()) line << " (count " << event.count << ")";
      if (event.last != 0) line << " (last argument " << event.last << ")";
      break;
    case EventKind::ShowToClient:
      line << "client " << quoted(event.text);
      break;
    case EventKind::MessageBox:
      // The stream stays in hexadecimal until told otherwise, so std::dec restores it for later
      // numbers. A style of 48 prints as 0x30.
      line << "box " << quoted(event.caption) << " MB 0x" << std::hex << std::uppercase
           << event.style << std::dec << " " << quoted(event.text);
      if (event.window != hostWindow)
        line << " (owner: " << windowName(event.window, hostWindow) << ")";
      break;
    case EventKind::SetTimer:
      line << "timer set " << event.timerId << " on " << windowName(event.window, hostWindow)
           << ", " << event.period << " ms";
      if (event.hasProc) line << ", with a timer procedure";
      if (event.wasRunning) line << ", replacing the running one";
      break;
    case EventKind::KillTimer:
      line << "timer kill " << event.timerId << " on " << windowName(event.window, hostWindow);
      if (!event.wasRunning) line << " (not running)";
      break;
    case EventKind::GetProcAddress:
      line << "system: GetProcAddress(" << quoted(event.text) << ")";
      break;
    case EventKind::InitCommonControlsEx:
      line << "system: InitCommonControlsEx(0x" << std::hex << event.value << std::dec << ")";
      break;
    case EventKind::RegisterSession:
      line << "system: WTSRegisterSessionNotification(" << windowName(event.window, hostWindow)
           << ", " << event.value << ")";
      break;
    case EventKind::UnregisterSession:
      line << "system: WTSUnRegisterSessionNotification(" << windowName(event.window, hostWindow)
           << ")";
      break;
  }
  return line.str();
}

SessionTally playSessionTallied(StandinProxy& proxy, std::istream& script, std::ostream& transcript,
                                const SessionOptions& options) {
  // A new Player per call starts the failure and consumed counts at zero, while the proxy keeps
  // the state it had. A script that reaches an exit step does not return from here.
  Player player(proxy, transcript, options);
  return player.play(script);
}

int playSession(StandinProxy& proxy, std::istream& script, std::ostream& transcript,
                const SessionOptions& options) {
  return playSessionTallied(proxy, script, transcript, options).failures;
}

}  // namespace standin
