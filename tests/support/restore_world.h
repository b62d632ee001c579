// The portable core between a model of the game server and a player, moved by a stream of choices:
// key presses, ticks, "@afk" lines, switching on and off, lost and regained connections (the server
// reporting the character's description before or after the connection message, or only later,
// so that a fresh module goes away before it knows the description), restarts of the
// module while the server keeps what it showed, changes of the description template through the
// settings dialog or the file, and the player setting descriptions that look like away texts. The
// module's folder, with its journals, lives in memory; it may refuse every write. With two
// instances, two proxies share that folder and take turns. The players have characters, each with
// its own description and its own text on the game server; every connection logs one in, any one
// that no other proxy plays, so that a connection may come back as another character.
//
// The property: whenever a module is present and connected, one message after QM_CONNECTED at
// most, its server shows its player's own description, the last one the player set. The one
// exception is a restart whose shown text is also an away text of a closed instance's journal with
// another description (two characters away under one template, or one player's own text exactly
// another character's away text): nothing tells whose it is, and the property waits until the
// players whose journals hold it set a description again; and so does a start that keeps its
// journals' limit by putting out the one written longest ago while a server still shows its away
// text. A module that knows no description, connected while its server shows a text other than
// its player's own (an earlier instance's away text), cannot give anything back before the proxy
// reports that text: the property waits for the report; and so it does for a character whose
// first report after a reconnect is an away text that does not hold its description (the same
// text for every character), which the player sets again by hand.
//
// Beside it: no description line ever reaches a character's server built on another character's
// description.
#pragma once

#include <array>
#include <map>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "away/journal/journal_codec.h"
#include "journal_folder.h"

class RestoreWorld {
 public:
  // Where the choices come from: a random engine or a fuzzer's bytes.
  class Choices {
   public:
    virtual ~Choices() = default;
    virtual uint32_t pick(uint32_t count) = 0;  // 0 to count - 1
  };

  struct Options {
    uint32_t instances = 1;   // 1 or 2
    bool writable = true;     // false: the folder refuses every write, and nothing restarts
    uint32_t characters = 0;  // instances to 3; 0: one for each instance
  };

  // Fresh modules with the file's settings, switched on, connected, each player's description
  // captured. One world at a time: it takes over the core's services and journal port.
  explicit RestoreWorld(Options options);
  RestoreWorld() : RestoreWorld(Options{}) {}
  ~RestoreWorld();
  RestoreWorld(const RestoreWorld&) = delete;
  RestoreWorld& operator=(const RestoreWorld&) = delete;

  void step(Choices& choices);

  // Empty while the property holds; otherwise what broke it, with the events that led there.
  const std::string& failure() const { return failure_; }
  uint64_t messages() const { return messages_; }
  uint64_t restarts() const { return restarts_; }
  uint64_t ambiguousReports() const { return ambiguous_; }
  // Journals that a start put out as the oldest beyond those it keeps while a server still showed
  // their away text.
  uint64_t liveJournalsPutOut() const { return putOut_; }
  // Own journals handed over as found ones, when a connection came back as another character.
  uint64_t handedOver() const { return folder_.handedOver.size(); }

 private:
  struct Instance;
  struct Character;

  void enter(Instance& instance);
  void leave();
  void swapState(Instance& instance);
  void stepIn(Instance& instance, uint32_t event, Choices& choices);
  void message(uint32_t msg, uintptr_t wParam = 0);
  void text(uint32_t msg, const std::string& text);
  void checked();
  void check();
  void note(const std::string& event);
  void load();
  // When the proxy reports what the character shows, if at all, around the connection message.
  enum class Report { First, After, Later };
  void connectAgain(Report report, Character& as);
  void restart();
  std::optional<std::string> journalHolds(const std::vector<uint8_t>& bytes,
                                          const std::string& text);
  bool indistinguishable(const std::string& reported);
  void excusePutOut();
  void excuseShowing(const JournalRecord& record);
  Character& pickCharacter(Choices& choices);
  void setDescription(const std::string& desc);
  void settingsOk(const std::string& templ);
  void fileChange(const std::string& templ);
  void wait(uint32_t seconds);
  void sentLine(const std::string& line);

  static void sendThunk(uint32_t moduleId, const char* bytes, uint32_t count);
  static void showThunk(const char* text);
  static uint32_t clockThunk();
  static RestoreWorld* current_;

  static constexpr size_t HISTORY = 400;

  Options options_;
  JournalFolder folder_;
  std::vector<std::unique_ptr<Instance>> instances_;
  std::vector<std::unique_ptr<Character>> characters_;
  Instance* in_ = nullptr;        // the instance that the event at hand is for
  Instance* resident_ = nullptr;  // the instance whose module state the core holds
  std::vector<uint8_t> file_;     // data.ini, shared by the instances
  uint32_t clock_ = 1'900'000'000;
  uint64_t messages_ = 0;
  uint64_t restarts_ = 0;
  uint64_t ambiguous_ = 0;
  uint64_t putOut_ = 0;
  std::array<std::string, HISTORY> history_;  // a ring: the newest events, oldest first from next_
  size_t next_ = 0;
  size_t noted_ = 0;
  std::string failure_;
  std::map<std::pair<std::vector<uint8_t>, std::string>, std::optional<std::string>> holds_;
};
