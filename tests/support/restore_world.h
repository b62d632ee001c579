// The portable core between a model of the game server and a player, moved by a stream of choices:
// key presses, ticks, "@afk" lines, switching on and off, lost and regained connections (the server
// reporting the character's description before or after the connection message), restarts of the
// module while the server keeps what it showed, and changes of the description template through
// the settings dialog or the file.
//
// The property: whenever the module is present and connected, one message after QM_CONNECTED at
// most, the server shows the player's own description, the last one the player set. A restart
// after an away text that the fresh module cannot know as its own (one without "<desc>", or of a
// template that is not the file's) leaves nothing of the player's to give back; the property
// then waits until the player sets a description again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class RestoreWorld {
 public:
  // Where the choices come from: a random engine or a fuzzer's bytes.
  class Choices {
   public:
    virtual ~Choices() = default;
    virtual uint32_t pick(uint32_t count) = 0;  // 0 to count - 1
  };

  // A fresh module with the file's settings, switched on, connected, the player's description
  // captured. One world at a time: it takes over the core's services.
  RestoreWorld();
  ~RestoreWorld();
  RestoreWorld(const RestoreWorld&) = delete;
  RestoreWorld& operator=(const RestoreWorld&) = delete;

  void step(Choices& choices);

  // Empty while the property holds; otherwise what broke it, with the events that led there.
  const std::string& failure() const { return failure_; }
  uint64_t messages() const { return messages_; }
  uint64_t unrecoverableRestarts() const { return unrecoverable_; }

 private:
  void message(uint32_t msg, uintptr_t wParam = 0);
  void text(uint32_t msg, const std::string& text);
  void checked();
  void check();
  void note(const std::string& event);
  void load();
  void connectAgain(bool reportFirst);
  void restart();
  void setDescription(const std::string& desc);
  void settingsOk(const std::string& templ);
  void fileChange(const std::string& templ);
  void sentLine(const std::string& line);

  static void sendThunk(uint32_t moduleId, const char* bytes, uint32_t count);
  static void showThunk(const char* text);
  static uint32_t clockThunk();
  static RestoreWorld* current_;

  std::vector<uint8_t> file_;  // data.ini
  std::optional<std::string> server_;
  std::optional<std::string> serverTemplate_;  // the template of the away text the server shows
  std::string own_;
  bool ownKnown_ = true;
  bool connected_ = false;
  bool grace_ = false;  // the message right after QM_CONNECTED
  uint32_t clock_ = 1'900'000'000;
  uint64_t messages_ = 0;
  uint64_t unrecoverable_ = 0;
  std::vector<std::string> history_;
  std::string failure_;
};
