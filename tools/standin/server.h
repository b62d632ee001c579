// The game server's side of the character's description: what the module's description lines
// set it to, reported back to the module when the proxy connects again, and a proxy that closes
// and starts again while the server keeps what the character showed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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
  // QM_CONNECTED, with the server's description reported as chosen; the flag of QM_CONNECTED.
  uint8_t connect();
  uint8_t disconnect();
  bool connected() const { return connected_; }
  // The player sets a description: the server shows it and the proxy reports it to the module.
  TextResult playerSets(const std::string& desc);
  // The proxy closes (the connection goes first, so Shutdown finds none) and starts again with a
  // fresh module loaded with `options` in the same folder: data.ini stays unless they give one.
  void restart(LoadOptions options);

  // What the character shows: the text of the last description line that reached the server (a
  // line sent while the proxy has no connection is lost), or what the player set; none before
  // either.
  const std::optional<std::string>& description();

 private:
  // Takes in the module's lines since the last look, all sent under the present connection state.
  void follow();
  void reportTo(const std::string& desc);

  StandinProxy& proxy_;
  DescReport report_ = DescReport::None;
  std::function<void(const std::string&)> listener_;
  std::optional<std::string> description_;
  bool connected_ = false;
  size_t seen_ = 0;
};

}  // namespace standin
