#include "server.h"

namespace standin {

namespace {

constexpr char DESC_PREFIX[] = "\ndesc ";
constexpr uint32_t QM_CONNECTED = 0x423;

}  // namespace

void GameServer::follow() {
  const std::vector<Event>& events = proxy_.events();
  if (seen_ > events.size()) seen_ = 0;  // the proxy forgot what it had recorded
  for (; seen_ < events.size(); ++seen_) {
    const Event& event = events[seen_];
    if (!connected_ || event.kind != EventKind::SendToServer) continue;
    const std::string& line = event.text;
    const size_t prefix = sizeof DESC_PREFIX - 1;
    if (line.size() > prefix && line.compare(0, prefix, DESC_PREFIX) == 0 && line.back() == '\n') {
      description_ = line.substr(prefix, line.size() - prefix - 1);
    }
  }
}

uint8_t GameServer::connect() {
  follow();
  const bool report = description_.has_value() && report_ != DescReport::None;
  const std::string shown = description_.value_or("");
  if (report && report_ == DescReport::BeforeConnected) reportTo(shown);
  follow();
  connected_ = true;
  const uint8_t handled = proxy_.pump(QM_CONNECTED, 0);
  if (report && report_ == DescReport::AfterConnected) reportTo(shown);
  return handled;
}

void GameServer::reportTo(const std::string& desc) {
  if (listener_) listener_(desc);
  proxy_.playerDesc(desc);
}

uint8_t GameServer::disconnect() {
  follow();
  connected_ = false;
  return proxy_.disconnect();
}

TextResult GameServer::playerSets(const std::string& desc) {
  follow();
  description_ = desc;
  return proxy_.playerDesc(desc);
}

void GameServer::restart(LoadOptions options) {
  if (connected_) disconnect();
  proxy_.shutdown();
  follow();
  options.keepFolder = true;
  proxy_.load(options);
}

const std::optional<std::string>& GameServer::description() {
  follow();
  return description_;
}

}  // namespace standin
