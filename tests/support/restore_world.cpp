#include "restore_world.h"

#include <iterator>

#include "away/activation.h"
#include "away/dispatch.h"
#include "away/messages.h"
#include "away/services.h"
#include "away/state.h"
#include "settings/codec.h"
#include "settings/model.h"

RestoreWorld* RestoreWorld::current_ = nullptr;

namespace {

const char* const OWN_DESCRIPTIONS[] = {
    "A grey wolf.",
    "A tall fox in a red scarf.",
    "Founder of the [AFF guild]",
    "Reads [AFK] notes",
    "",
};
const char* const DESC_TEMPLATES[] = {
    DEFAULT_DESC_TEMPLATE, "<desc> (away <mins>m)",   "[AFK] <desc>",
    "<desc> <spam>",       "Away since <hour>:<min>",
};
const char* const AFK_LINES[] = {
    "@afk",
    "@afk <desc> gone fishing",
    "@afk Out fishing <min>m",
    "@afk |back soon",
    "@afk <desc> [since <hour>:<min>]|brb",
};
constexpr size_t HISTORY = 400;

template <typename T, size_t N>
T pickOf(RestoreWorld::Choices& choices, T (&from)[N]) {
  return from[choices.pick(static_cast<uint32_t>(N))];
}

// Whether a fresh module that loads `file` knows the away texts of `templ` for its own, with the
// player's description inside.
bool recoverable(const std::string& templ, const std::vector<uint8_t>& file) {
  ModuleSettings loaded;
  decodeSettings(file.data(), file.size(), loaded);
  const size_t desc = templ.find("<desc>");
  return loaded.descTemplate.view() == templ && desc != std::string::npos &&
         templ.find("<desc>", desc + 1) == std::string::npos && templ != "<desc>";
}

std::vector<uint8_t> encoded(const ModuleSettings& from) {
  std::vector<uint8_t> bytes(encodedSettingsSize(from));
  encodeSettings(from, bytes.data());
  return bytes;
}

}  // namespace

RestoreWorld::RestoreWorld() {
  current_ = this;
  awayState = AwayState{};
  services = {sendThunk, showThunk, clockThunk};
  ModuleSettings defaults;
  defaultSettings(defaults);
  defaults.awayDelay = 60;  // away periods often enough to matter
  file_ = encoded(defaults);
  own_ = OWN_DESCRIPTIONS[0];
  server_ = own_;
  load();
  connectAgain(true);
}

RestoreWorld::~RestoreWorld() {
  releaseState();
  awayState = AwayState{};
  services = {unboundSend, unboundShow, systemClock};
  current_ = nullptr;
}

void RestoreWorld::sendThunk(uint32_t, const char* bytes, uint32_t count) {
  current_->sentLine(std::string(bytes, count));
}
void RestoreWorld::showThunk(const char*) {}
uint32_t RestoreWorld::clockThunk() {
  return current_->clock_;
}

// Every description line that reaches the server sets what it shows; one sent while the proxy has
// no connection is lost. The module's state tells an away line from a restore.
void RestoreWorld::sentLine(const std::string& line) {
  note((connected_ ? "  sent " : "  lost ") + line.substr(1, line.size() - 2));
  if (!connected_ || line.size() < 7 || line.compare(0, 6, "\ndesc ") != 0 || line.back() != '\n')
    return;
  server_ = line.substr(6, line.size() - 7);
  if (awayState.away) {
    serverTemplate_ = std::string(awayState.descWorking.view());
  } else {
    serverTemplate_.reset();
  }
}

void RestoreWorld::note(const std::string& event) {
  history_.push_back(event);
  if (history_.size() > HISTORY) history_.erase(history_.begin());
}

void RestoreWorld::message(uint32_t msg, uintptr_t wParam) {
  uint8_t handled = 0;
  dispatchMessage(msg, wParam, &handled);
  ++messages_;
  checked();
}

void RestoreWorld::text(uint32_t msg, const std::string& text) {
  std::string buffer = text;
  message(msg, reinterpret_cast<uintptr_t>(buffer.c_str()));
}

// The check after a message, unless it is the one message of grace after QM_CONNECTED.
void RestoreWorld::checked() {
  if (grace_) {
    grace_ = false;
    return;
  }
  check();
}

void RestoreWorld::check() {
  if (!failure_.empty() || !ownKnown_ || !connected_ || awayState.away) return;
  if (server_ == own_) return;
  failure_ = "the server shows \"" + server_.value_or("(nothing)") + "\" instead of \"" + own_ +
             "\" after:\n";
  for (const std::string& event : history_) failure_ += event + "\n";
}

// What OnLoad does with the file, and the proxy switching the module on as the file asks.
void RestoreWorld::load() {
  decodeSettings(file_.data(), file_.size(), settings);
  startFromSettings();
  if (settings.autoActivate) switchOn();
  ++messages_;
}

void RestoreWorld::connectAgain(bool reportFirst) {
  note(reportFirst ? "reconnect, description first" : "reconnect, description after");
  const std::string shown = server_.value_or("");
  if (reportFirst && server_) text(QM_PLAYERDESC, shown);
  connected_ = true;
  grace_ = !reportFirst;
  message(QM_CONNECTED);
  if (!reportFirst && server_) text(QM_PLAYERDESC, shown);
  grace_ = false;
}

// The proxy closes and starts again: the connection goes, Shutdown finds none, and a fresh module
// loads the file while the server keeps what it showed.
void RestoreWorld::restart() {
  note("restart");
  if (connected_) {
    connected_ = false;
    message(QM_DISCONNECTED);
  }
  if (serverTemplate_ && !recoverable(*serverTemplate_, file_)) {
    ownKnown_ = false;
    ++unrecoverable_;
  }
  releaseState();
  ++messages_;
  awayState = AwayState{};
  load();
}

// The player types a new description: the keys end away mode, the server takes it and reports it.
void RestoreWorld::setDescription(const std::string& desc) {
  note("player sets \"" + desc + "\"");
  if (awayState.away) message(WM_KEYDOWN, 'a');
  own_ = desc;
  ownKnown_ = true;
  server_ = desc;
  serverTemplate_.reset();
  text(QM_PLAYERDESC, desc);
}

// What the settings dialog's OK does with the description field, and the file it writes.
void RestoreWorld::settingsOk(const std::string& templ) {
  note("settings OK with \"" + templ + "\"");
  settings.descTemplate = HeapString::templateOf(templ);
  if (!awayState.away) awayState.descWorking = HeapString::templateOf(templ);
  file_ = encoded(settings);
}

void RestoreWorld::fileChange(const std::string& templ) {
  note("data.ini gets \"" + templ + "\"");
  ModuleSettings changed;
  decodeSettings(file_.data(), file_.size(), changed);
  changed.descTemplate = HeapString::templateOf(templ);
  file_ = encoded(changed);
}

void RestoreWorld::step(Choices& choices) {
  switch (choices.pick(13)) {
    case 0:
      note("key");
      message(WM_KEYDOWN, 'a');
      break;
    case 1: {
      const uint32_t seconds = 1 + choices.pick(120);
      note("wait " + std::to_string(seconds));
      for (uint32_t i = 0; i < seconds; ++i) {
        ++clock_;
        message(WM_TIMER, IDLE_TIMER_ID);
      }
      break;
    }
    case 2: {
      const std::string line = pickOf(choices, AFK_LINES);
      note("line " + line);
      text(QM_CLIENTLINE, line);
      break;
    }
    case 3:
      note("activate 1");
      switchOn();
      ++messages_;
      check();
      break;
    case 4:
      note("activate 0");
      switchOff();
      ++messages_;
      check();
      break;
    case 5:
      if (!connected_) break;
      note("disconnect");
      connected_ = false;
      message(QM_DISCONNECTED);
      break;
    case 6:
      if (!connected_) connectAgain(choices.pick(2) == 0);
      break;
    case 7:
      restart();
      break;
    case 8:
      if (connected_) setDescription(pickOf(choices, OWN_DESCRIPTIONS));
      break;
    case 9:
      settingsOk(pickOf(choices, DESC_TEMPLATES));
      break;
    case 10:
      fileChange(pickOf(choices, DESC_TEMPLATES));
      break;
    case 11:
      note("activity");
      message(QM_ACTIVITY);
      break;
    default: {
      const uint32_t seconds = choices.pick(4000);
      note("advance " + std::to_string(seconds));
      clock_ += seconds;
      break;
    }
  }
}
