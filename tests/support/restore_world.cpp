#include "restore_world.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "away/activation.h"
#include "away/dispatch.h"
#include "away/journal/journal.h"
#include "away/messages.h"
#include "away/ports.h"
#include "away/state.h"
#include "settings/codec.h"
#include "settings/model.h"

RestoreWorld* RestoreWorld::current_ = nullptr;

// A character: its player's own description and what its server shows.
struct RestoreWorld::Character {
  std::string name;
  std::optional<std::string> server;
  std::string own;
  bool ownKnown = true;
  // The last away text that reached the server, while a report of it may still be on its way: until
  // the proxy reports anything else.
  std::optional<std::string> lateAway;
  const Instance* playedOn = nullptr;
};

// One proxy: the module's state while the other instance runs, and the character it plays.
struct RestoreWorld::Instance {
  std::string name;
  AwayState away;
  ModuleClock clock;
  ModuleSettings settings;
  Journals journals;
  uint32_t moduleId = 7;
  uint32_t key = 0;
  Character* as = nullptr;  // logged in on the last connection
  bool connected = false;
  bool grace = false;  // the message right after QM_CONNECTED
  // Connected with no report to a module that knows no description, while the server showed
  // something else than the player's own: until the proxy reports it.
  bool reportOwed = false;
};

namespace {

// Texts that begin or end with the templates' literal parts, hold tags, or look like away texts
// of earlier periods.
const char* const OWN_DESCRIPTIONS[] = {
    "A grey wolf.",
    "A tall fox in a red scarf.",
    "Founder of the [AFF guild]",
    "Reads [AFK] notes",
    "",
    "Hello there!!",
    "Away: from home, a wandering fox",
    "Born in 1942",
    "Kit the fox. [AFF 1h,2m]",
    "Kit the fox. [AFF 2h,13m] [AFF 0h,0m]",
    "Waits <hour> hours",
    "<desc>",
    "ab<desc>",
    "A grey wolf. gone fishing",
};
const char* const DESC_TEMPLATES[] = {
    DEFAULT_DESC_TEMPLATE,
    "<desc> (away <mins>m)",
    "[AFK] <desc>",
    "<desc> <spam>",
    "Away since <hour>:<min>",
    "<desc>.",
    "<desc>!",
    "Away: <desc>",
    "<desc> <mins>",
    "<desc>",
    "<desc> / <desc>",
};
const char* const AFK_LINES[] = {
    "@afk",
    "@afk <desc> gone fishing",
    "@afk Out fishing <min>m",
    "@afk |back soon",
    "@afk <desc> [since <hour>:<min>]|brb",
    "@afk Gone to dinner",
    "@afk <desc>!",
    "@afk <desc> (eating)|brb",
};

template <typename T, size_t N>
T pickOf(RestoreWorld::Choices& choices, T (&from)[N]) {
  return from[choices.pick(static_cast<uint32_t>(N))];
}

std::vector<uint8_t> encoded(const ModuleSettings& from) {
  std::vector<uint8_t> bytes(encodedSettingsSize(from));
  encodeSettings(from, bytes.data());
  return bytes;
}

}  // namespace

// Whether the journal's away texts hold `text`, and then its description. The same journals are
// asked about the same texts restart after restart, and the answer is the costliest part of one:
// it is kept, for a few hundred questions.
std::optional<std::string> RestoreWorld::journalHolds(const std::vector<uint8_t>& bytes,
                                                      const std::string& text) {
  auto key = std::make_pair(bytes, text);
  if (const auto known = holds_.find(key); known != holds_.end()) return known->second;
  std::optional<std::string> desc;
  JournalRecord record;
  if (decodeJournal(bytes.data(), bytes.size(), record) && isJournalAwayText(record, text)) {
    desc = std::string(record.desc.view());
  }
  if (holds_.size() >= 512) holds_.clear();
  holds_.emplace(std::move(key), desc);
  return desc;
}

namespace {

enum Event : uint32_t {
  KEY,
  WAIT,
  AFK_LINE,
  SWITCH_ON,
  SWITCH_OFF,
  DISCONNECT,
  CONNECT,
  RESTART,
  SET_DESCRIPTION,
  SETTINGS_OK,
  FILE_CHANGE,
  ACTIVITY,
  ADVANCE,
  LATE_REPORT,
  EVENTS
};

}  // namespace

RestoreWorld::RestoreWorld(Options options) : options_(options) {
  current_ = this;
  ports.sendToServer = sendThunk;
  ports.showToClient = showThunk;
  ports.readClock = clockThunk;
  folder_.writable = options.writable;
  ModuleSettings defaults;
  defaultSettings(defaults);
  defaults.awayDelay = 60;  // away periods often enough to matter
  file_ = encoded(defaults);
  const uint32_t characters = std::max(options.characters, options.instances);
  for (uint32_t i = 0; i < characters; ++i) {
    auto character = std::make_unique<Character>();
    character->name.assign(1, static_cast<char>('A' + i));
    character->own = OWN_DESCRIPTIONS[i];
    character->server = character->own;
    characters_.push_back(std::move(character));
  }
  for (uint32_t i = 0; i < options.instances; ++i) {
    auto instance = std::make_unique<Instance>();
    instance->name.assign(1, static_cast<char>('1' + i));
    instances_.push_back(std::move(instance));
  }
  for (uint32_t i = 0; i < options.instances; ++i) {
    enter(*instances_[i]);
    load();
    connectAgain(Report::First, *characters_[i]);
    leave();
  }
}

RestoreWorld::~RestoreWorld() {
  for (const auto& instance : instances_) {
    enter(*instance);
    releaseState();
    leave();
  }
  awayState = AwayState{};
  moduleClock = ModuleClock{};
  settings = ModuleSettings{};
  journals = Journals{};
  ports.sendToServer = UNBOUND_PORTS.sendToServer;
  ports.showToClient = UNBOUND_PORTS.showToClient;
  ports.readClock = UNBOUND_PORTS.readClock;
  current_ = nullptr;
}

// The core holds one instance's module state at a time; it is swapped out only when the other
// instance comes in, since a swap of the whole state costs more than most events.
void RestoreWorld::enter(Instance& instance) {
  if (resident_ != &instance) {
    if (resident_ != nullptr) swapState(*resident_);
    swapState(instance);
    resident_ = &instance;
  }
  folder_.use(instance.key);
  in_ = &instance;
}

void RestoreWorld::leave() {
  in_ = nullptr;
}

void RestoreWorld::swapState(Instance& instance) {
  std::swap(awayState, instance.away);
  std::swap(moduleClock, instance.clock);
  std::swap(settings, instance.settings);
  std::swap(journals, instance.journals);
  std::swap(moduleId, instance.moduleId);
}

void RestoreWorld::sendThunk(uint32_t, const char* bytes, uint32_t count) {
  current_->sentLine(std::string(bytes, count));
}
void RestoreWorld::showThunk(const char*) {}
uint32_t RestoreWorld::clockThunk() {
  return current_->clock_;
}

// Every description line that reaches the server sets what it shows; one sent while the proxy has
// no connection is lost.
void RestoreWorld::sentLine(const std::string& line) {
  note((in_->connected ? "  sent " : "  lost ") + line.substr(1, line.size() - 2));
  if (!in_->connected || line.size() < 7 || line.compare(0, 6, "\ndesc ") != 0 ||
      line.back() != '\n') {
    return;
  }
  Character& as = *in_->as;
  as.server = line.substr(6, line.size() - 7);
  if (awayState.away) as.lateAway = as.server;
  // Every description line is built on the captured description: another character's never
  // reaches this one's server.
  if (!failure_.empty() || !as.ownKnown || !awayState.savedDesc.present()) return;
  const std::string built(awayState.savedDesc.view());
  if (built == as.own) return;
  for (const auto& other : characters_) {
    if (other.get() == &as || other->own != built) continue;
    failure_ = as.name + "'s server gets \"" + *as.server + "\", built on " + other->name +
               "'s description, after:\n";
    const size_t kept = noted_ < HISTORY ? noted_ : HISTORY;
    for (size_t i = 0; i < kept; ++i)
      failure_ += history_[(next_ + HISTORY - kept + i) % HISTORY] + "\n";
    return;
  }
}

void RestoreWorld::note(const std::string& event) {
  std::string who;
  if (in_ != nullptr && instances_.size() > 1) who = in_->name;
  if (in_ != nullptr && in_->as != nullptr && characters_.size() > 1) who += in_->as->name;
  history_[next_] = who.empty() ? event : who + ": " + event;
  next_ = (next_ + 1) % HISTORY;
  ++noted_;
}

void RestoreWorld::message(uint32_t msg, uintptr_t wParam) {
  uint8_t handled = 0;
  dispatchMessage(msg, wParam, &handled);
  ++messages_;
  checked();
}

void RestoreWorld::text(uint32_t msg, const std::string& text) {
  std::string buffer = text;
  if (msg != QM_PLAYERDESC) {
    message(msg, reinterpret_cast<uintptr_t>(buffer.c_str()));
    return;
  }
  Character& as = *in_->as;
  in_->reportOwed = false;
  if (text != as.lateAway) as.lateAway.reset();
  if (indistinguishable(text)) ++ambiguous_;
  // The found journals before the report: one that is gone after it and was not claimed was put
  // out as the oldest beyond those kept, when the report handed the own journal over.
  std::vector<JournalRecord> before;
  for (uint32_t i = 0; i < journals.foundCount; ++i) {
    JournalRecord copy;
    copy.writtenAt = journals.found[i].record.writtenAt;
    copy.desc = journals.found[i].record.desc.clone();
    copy.templ = journals.found[i].record.templ.clone();
    before.push_back(std::move(copy));
  }
  const bool grace = in_->grace;
  in_->grace = true;  // checked below, once the excuses are known
  message(msg, reinterpret_cast<uintptr_t>(buffer.c_str()));
  in_->grace = grace;
  for (const JournalRecord& record : before) {
    bool kept = false;
    for (uint32_t i = 0; i < journals.foundCount && !kept; ++i) {
      kept = journals.found[i].record.desc.view() == record.desc.view() &&
             journals.found[i].record.templ.view() == record.templ.view();
    }
    const bool claimed =
        awayState.savedDesc.present() && awayState.savedDesc.view() == record.desc.view() &&
        awayState.shown[0].present() && awayState.shown[0].view() == record.templ.view();
    if (!kept && !claimed && journals.foundCount == JOURNALS_KEPT) {
      excuseShowing(record);
      ++putOut_;
    }
  }
  // Right after a reconnect, an away text that any character could show: nothing tells whose it
  // is, and the player sets the description again by hand.
  if (awayState.unreported && as.server != as.own) as.ownKnown = false;
  checked();
}

// The check after a message, unless it is the one message of grace after QM_CONNECTED.
void RestoreWorld::checked() {
  if (in_->grace) {
    in_->grace = false;
    return;
  }
  check();
}

void RestoreWorld::check() {
  const Instance& instance = *in_;
  const Character& as = *instance.as;
  if (!failure_.empty() || !as.ownKnown || !instance.connected || instance.reportOwed ||
      awayState.away) {
    return;
  }
  if (as.server == as.own) return;
  failure_ = (characters_.size() > 1 ? as.name + "'s server" : std::string("the server")) +
             " shows \"" + as.server.value_or("(nothing)") + "\" instead of \"" + as.own +
             "\" after:\n";
  const size_t kept = noted_ < HISTORY ? noted_ : HISTORY;
  for (size_t i = 0; i < kept; ++i)
    failure_ += history_[(next_ + HISTORY - kept + i) % HISTORY] + "\n";
}

// What OnLoad does with the file and the folder, and the proxy switching the module on as the
// file asks.
void RestoreWorld::load() {
  decodeSettings(file_.data(), file_.size(), settings);
  resetWorkingTemplates();
  in_->key = folder_.start();
  excusePutOut();
  if (settings.autoActivate) switchOn();
  ++messages_;
}

void RestoreWorld::connectAgain(Report report, Character& as) {
  in_->as = &as;
  // A character that moves to the other proxy while its server shows an away text: what is owed
  // to it is in the memory of the proxy it left, or in a journal this one reads at its next start.
  if (as.playedOn != nullptr && as.playedOn != in_ && as.server != as.own) as.ownKnown = false;
  as.playedOn = in_;
  note(report == Report::First   ? "reconnect, description first"
       : report == Report::After ? "reconnect, description after"
                                 : "reconnect, description later");
  const std::optional<std::string> shown = as.server;
  if (report == Report::First && shown) text(QM_PLAYERDESC, *shown);
  in_->connected = true;
  in_->grace = report == Report::After;
  if (report == Report::Later) in_->reportOwed = !descKnown() && as.server != as.own;
  message(QM_CONNECTED);
  if (report == Report::After && shown) text(QM_PLAYERDESC, *shown);
  in_->grace = false;
}

// Whether a reported text is also an away text of the journals the module found at its start
// with another description than the player's own: of two descriptions (two characters away under
// one template), or of another character's (this player's own text exactly that character's away
// text, set before that journal was written, so the player was not kept from typing it). Nothing
// tells the module whose journal it is: it may give that description back, or none, and a
// character whose journal another module may take can find it gone, so the property waits for
// the players concerned.
bool RestoreWorld::indistinguishable(const std::string& reported) {
  Character& as = *in_->as;
  std::set<std::string> descs;
  bool taken = false;  // another character's journal, which this module may take
  for (uint32_t i = 0; i < journals.foundCount; ++i) {
    const JournalRecord& record = journals.found[i].record;
    if (!isJournalAwayText(record, reported)) {
      continue;
    }
    descs.insert(std::string(record.desc.view()));
    for (const auto& other : characters_) {
      if (other.get() == &as || !other->server || !isJournalAwayText(record, *other->server)) {
        continue;
      }
      other->ownKnown = false;
      taken = true;
    }
  }
  const bool another = !descs.empty() && (descs.size() > 1 || *descs.begin() != as.own);
  if (another) as.ownKnown = false;
  return another || taken;
}

// A journal put out while a server still shows its away text: that player's description is gone
// by design.
void RestoreWorld::excuseShowing(const JournalRecord& record) {
  for (const auto& character : characters_) {
    if (character->server && isJournalAwayText(record, *character->server)) {
      character->ownKnown = false;
    }
  }
}

// A start keeps the JOURNALS_KEPT newest journals: one put out is written no later than each kept
// one (the clock gives seconds, so journals of one second are equally old). When a server still
// shows that journal's away text, its player's description is gone by design.
void RestoreWorld::excusePutOut() {
  if (folder_.removedAtStart.empty()) return;
  uint32_t newestPutOutMayBe = UINT32_MAX;
  for (uint32_t i = 0; i < journals.foundCount; ++i) {
    newestPutOutMayBe = std::min(newestPutOutMayBe, journals.found[i].record.writtenAt);
  }
  for (const auto& [key, bytes] : folder_.removedAtStart) {
    JournalRecord record;
    if (!decodeJournal(bytes.data(), bytes.size(), record) ||
        record.writtenAt > newestPutOutMayBe) {
      continue;
    }
    for (const auto& character : characters_) {
      if (character->server && isJournalAwayText(record, *character->server)) {
        character->ownKnown = false;
        ++putOut_;
      }
    }
  }
}

// The proxy closes and starts again, a second later at least: the connection goes, Shutdown finds
// none, and a fresh module loads the file and the folder while the server keeps what it showed.
void RestoreWorld::restart() {
  note("restart");
  if (in_->connected) {
    in_->connected = false;
    message(QM_DISCONNECTED);
  }
  releaseState();
  ++messages_;
  ++restarts_;
  folder_.close(in_->key);
  awayState = AwayState{};
  settings = ModuleSettings{};
  journals = Journals{};
  if (in_->as != nullptr) in_->as->lateAway.reset();
  ++clock_;
  load();
}

// The player types a new description: the keys end away mode, the server takes it and reports it.
// A text that is exactly one of the away texts the module knows of cannot be told from a late
// report of that away text, so the player is not made to type one. A report that a connection
// owes comes first, late as it may be: the proxy reports what the character shows before it
// changes, so that no journal of it is left for a later start to take for another's.
void RestoreWorld::setDescription(const std::string& desc) {
  Character& as = *in_->as;
  if (in_->reportOwed && as.server) {
    note("report \"" + *as.server + "\"");
    text(QM_PLAYERDESC, *as.server);
  }
  if (isShownAwayText(desc)) return;
  for (const auto& [key, bytes] : folder_.files) {
    if (journalHolds(bytes, desc)) return;
  }
  for (uint32_t i = 0; i < journals.foundCount; ++i) {
    if (isJournalAwayText(journals.found[i].record, desc)) return;
  }
  note("player sets \"" + desc + "\"");
  if (awayState.away) message(WM_KEYDOWN, 'a');
  as.own = desc;
  as.ownKnown = true;
  as.server = desc;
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

// Each instance's timer ticks once a second. The instances share nothing but the folder, which a
// tick may write but never reads, so each one's seconds run in turn, the one the core holds
// first: its state is swapped once for the wait, not once a second.
void RestoreWorld::wait(uint32_t seconds) {
  const uint32_t start = clock_;
  auto ticksIn = [this, start, seconds](Instance& instance) {
    enter(instance);
    for (clock_ = start; clock_ != start + seconds && failure_.empty();) {
      ++clock_;
      message(WM_TIMER, IDLE_TIMER_ID);
    }
    leave();
  };
  Instance* const first = resident_ != nullptr ? resident_ : instances_.front().get();
  ticksIn(*first);
  for (const auto& instance : instances_) {
    if (instance.get() != first) ticksIn(*instance);
  }
  clock_ = start + seconds;
}

void RestoreWorld::step(Choices& choices) {
  Instance& instance = *instances_[instances_.size() > 1 ? choices.pick(2) : 0];
  const uint32_t event = choices.pick(EVENTS);
  if (event == WAIT) {
    const uint32_t seconds = 1 + choices.pick(120);
    note("wait " + std::to_string(seconds));
    wait(seconds);
    return;
  }
  if (event == ADVANCE) {
    const uint32_t seconds = choices.pick(4000);
    note("advance " + std::to_string(seconds));
    clock_ += seconds;
    return;
  }
  enter(instance);
  stepIn(instance, event, choices);
  leave();
}

void RestoreWorld::stepIn(Instance& instance, uint32_t event, Choices& choices) {
  switch (event) {
    case KEY:
      note("key");
      message(WM_KEYDOWN, 'a');
      break;
    case AFK_LINE: {
      const std::string line = pickOf(choices, AFK_LINES);
      note("line " + line);
      text(QM_CLIENTLINE, line);
      break;
    }
    case SWITCH_ON:
      note("activate 1");
      switchOn();
      ++messages_;
      check();
      break;
    case SWITCH_OFF:
      note("activate 0");
      switchOff();
      ++messages_;
      check();
      break;
    case DISCONNECT:
      if (!instance.connected) break;
      note("disconnect");
      instance.connected = false;
      instance.as->lateAway.reset();  // no report outlives its connection
      message(QM_DISCONNECTED);
      break;
    case CONNECT:
      if (!instance.connected) {
        const Report report = static_cast<Report>(choices.pick(3));
        connectAgain(report, pickCharacter(choices));
      }
      break;
    case RESTART:
      if (options_.writable) restart();
      break;
    case SET_DESCRIPTION:
      if (instance.connected) setDescription(pickOf(choices, OWN_DESCRIPTIONS));
      break;
    case SETTINGS_OK:
      settingsOk(pickOf(choices, DESC_TEMPLATES));
      break;
    case FILE_CHANGE:
      fileChange(pickOf(choices, DESC_TEMPLATES));
      break;
    case ACTIVITY:
      note("activity");
      message(QM_ACTIVITY);
      break;
    default: {  // LATE_REPORT: what the character shows once more, or a report that crossed a line
      const Character& as = *instance.as;
      if (!instance.connected || !as.server) break;
      const std::string shows = as.lateAway && choices.pick(2) == 0 ? *as.lateAway : *as.server;
      note("report \"" + shows + "\"");
      text(QM_PLAYERDESC, shows);
      break;
    }
  }
}

// The character the next connection logs in: any that no other proxy plays, the one played last
// the likelier.
RestoreWorld::Character& RestoreWorld::pickCharacter(Choices& choices) {
  std::vector<Character*> free;
  for (const auto& character : characters_) {
    bool played = false;
    for (const auto& instance : instances_) {
      played = played || (instance.get() != in_ && instance->as == character.get());
    }
    if (!played) free.push_back(character.get());
  }
  if (free.size() == 1 || choices.pick(2) == 0) {
    for (Character* character : free) {
      if (character == in_->as) return *character;
    }
  }
  return *free[choices.pick(static_cast<uint32_t>(free.size()))];
}
