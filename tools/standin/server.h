// The game server's side of the character's description: what the module's description lines
// set it to, reported back to the module when the proxy connects again, and a proxy that closes
// and starts again while the server keeps what the character showed. A player may have several
// characters, each with its own description on the server; a connection logs in one of them.
// Also the other furres that answer every whisper they get by themselves, as the game's helper
// bots do.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "proxy.h"

namespace standin {

// When a new connection reports the character's description to the module.
enum class DescReport {
  None,             // not at all: the proxy's notifications only, as the plain steps send them
  BeforeConnected,  // QM_PLAYERDESC, then QM_CONNECTED
  AfterConnected,   // QM_CONNECTED, then QM_PLAYERDESC
};

class GameServer {
 public:
  explicit GameServer(StandinProxy& proxy) : proxy_(proxy) {}

  void setReport(DescReport report) { report_ = report; }
  // Told each report just before the module gets it, so that a transcript can show it in order.
  void onReport(std::function<void(const std::string&)> listener) {
    listener_ = std::move(listener);
  }
  // From the next connection on the proxy is logged in as the character `name`. One named for the
  // first time shows `desc` on the server (none: nothing yet); one played before shows what it
  // showed when it was left. The character before any is named "" (the empty name).
  void logIn(const std::string& name, std::optional<std::string> desc);
  const std::string& character() const { return character_; }
  // QM_CONNECTED, with the server's description reported as chosen; the flag of QM_CONNECTED.
  uint8_t connect();
  uint8_t disconnect();
  bool connected() const { return connected_; }
  // The player sets a description: the server shows it and the proxy reports it to the module.
  TextResult playerSets(const std::string& desc);
  // The proxy closes (the connection goes first, so Shutdown finds none) and starts again with a
  // fresh module loaded with `options` in the same folder: data.ini stays unless they give one.
  void restart(LoadOptions options);

  // From now on the furre `name` answers each whisper line the module sends it (its name compared
  // as the game compares names: '|' as a blank, A to Z as a to z) `delay` seconds after it, with a
  // whisper to the player from `name`. A delay of 0 brings the answer once the call that sent the
  // line has returned (never from inside sendToServer): deliverAnswers() brings every answer
  // that is due. A furre named again takes the new delay; stopAnswering() stops them all.
  void answerWhispers(const std::string& name, uint32_t delay);
  void stopAnswering();
  // Told each answer just before the module gets it, and after with what the module made of it.
  void onAnswer(std::function<void(const std::string&)> before,
                std::function<void(const TextResult&)> after) {
    answerBefore_ = std::move(before);
    answerAfter_ = std::move(after);
  }
  // The answers due by the clock now, in the order they fell due, and those that they bring about
  // in turn at a delay of 0; at most ANSWERS_AT_ONCE, so that an exchange that never ends still
  // lets the session go on (answersCut() then says so). How many were brought. An answer that
  // falls due while the proxy has no connection is lost, as the server cannot deliver it.
  static constexpr uint32_t ANSWERS_AT_ONCE = 1000;
  uint32_t deliverAnswers();
  // Whether answers were left due at some point since the last call, past ANSWERS_AT_ONCE.
  bool answersCut() { return std::exchange(cut_, false); }
  // The proxy's wait, second by second, with the answers of each second brought after its ticks.
  // How many answers were brought.
  uint32_t wait(int64_t seconds);

  // What the character shows: the text of the last description line that reached the server (a
  // line sent while the proxy has no connection is lost), or what the player set; none before
  // either.
  const std::optional<std::string>& description();
  // The same for any character, the one logged in too.
  std::optional<std::string> descriptionOf(const std::string& name);

 private:
  // Takes in the module's lines since the last look, all sent under the present connection state.
  void follow();
  void reportTo(const std::string& desc);
  void noteWhisperLine(const Event& event);

  struct Answerer {
    std::string name;
    uint32_t delay;
  };
  struct Answer {
    int64_t due;
    std::string from;
  };

  StandinProxy& proxy_;
  DescReport report_ = DescReport::None;
  std::function<void(const std::string&)> listener_;
  std::optional<std::string> description_;  // the character logged in
  std::string character_;
  std::map<std::string, std::optional<std::string>> others_;  // every other character played
  bool connected_ = false;
  size_t seen_ = 0;
  std::vector<Answerer> answerers_;
  std::vector<Answer> answers_;  // in the order they fall due
  bool cut_ = false;
  std::function<void(const std::string&)> answerBefore_;
  std::function<void(const TextResult&)> answerAfter_;
};

}  // namespace standin
