/*
 * Works out the server's state by reading the proxy's event log from where the last look stopped,
 * rather than by intercepting calls. Lines sent while connected set the description or queue
 * whisper answers; lines sent while not connected are read and dropped. Because old lines are
 * judged by the present state, the log is caught up before the connection, the character or the
 * set of answerers changes. Answers go out only through deliverAnswers(), which wait() runs after
 * each second.
 */
#include "server.h"

#include <algorithm>

namespace standin {

namespace {

constexpr char DESC_PREFIX[] = "\ndesc ";
constexpr char WHISPER_PREFIX[] = "\nwh ";
constexpr uint32_t QM_CONNECTED = 0x423;

char gameFold(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c == '|' ? ' ' : c;
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return gameFold(x) == gameFold(y);
         });
}

}  // namespace

void GameServer::answerWhispers(const std::string& name, uint32_t delay) {
  follow();  // only the lines sent from now on are answered
  for (Answerer& answerer : answerers_) {
    if (sameName(answerer.name, name)) {
      answerer.delay = delay;
      return;
    }
  }
  answerers_.push_back({name, delay});
}

void GameServer::stopAnswering() {
  follow();
  answerers_.clear();
  answers_.clear();
}

// "\nwh NAME TEXT\n": the furre is the first word.
void GameServer::noteWhisperLine(const Event& event) {
  const std::string& line = event.text;
  const size_t prefix = sizeof WHISPER_PREFIX - 1;
  if (line.size() <= prefix || line.compare(0, prefix, WHISPER_PREFIX) != 0) return;
  const size_t end = line.find_first_of(" \n", prefix);
  // With no blank or newline after the name, `end` is npos and substr takes the rest of the line.
  const std::string_view to = std::string_view(line).substr(prefix, end - prefix);
  for (const Answerer& answerer : answerers_) {
    if (!sameName(answerer.name, to)) continue;
    // A line sent at 100 with a delay of 5 falls due at 105; among answers due at 103, 105 and 108
    // it goes in just before 108.
    const Answer answer{event.time + answerer.delay, answerer.name};
    // Kept in the order they fall due, and in the order sent among those due at once.
    const auto at = std::upper_bound(answers_.begin(), answers_.end(), answer.due,
                                     [](int64_t due, const Answer& a) { return due < a.due; });
    answers_.insert(at, answer);
    return;
  }
}

uint32_t GameServer::deliverAnswers() {
  uint32_t delivered = 0;
  for (;;) {
    // Looks again on each turn, since the module may have whispered in reply to the last answer;
    // with a delay of 0 that reply's answer is due already.
    follow();
    if (answers_.empty() || answers_.front().due > proxy_.now()) break;
    if (delivered == ANSWERS_AT_ONCE) {
      cut_ = true;
      break;
    }
    // A copy, taken off the queue before the module is called.
    const Answer answer = answers_.front();
    answers_.erase(answers_.begin());
    if (!connected_) continue;
    ++delivered;
    if (answerBefore_) answerBefore_(answer.from);
    const TextResult result = proxy_.whisper(answer.from);
    if (answerAfter_) answerAfter_(result);
  }
  return delivered;
}

uint32_t GameServer::wait(int64_t seconds) {
  // Answers due already go out before the clock moves, so wait(0) still delivers.
  uint32_t delivered = deliverAnswers();
  for (int64_t i = 0; i < seconds; ++i) {
    proxy_.wait(1);
    delivered += deliverAnswers();
  }
  return delivered;
}

void GameServer::follow() {
  const std::vector<Event>& events = proxy_.events();
  if (seen_ > events.size()) seen_ = 0;  // the proxy forgot what it had recorded
  for (; seen_ < events.size(); ++seen_) {
    const Event& event = events[seen_];
    if (!connected_ || event.kind != EventKind::SendToServer) continue;
    noteWhisperLine(event);
    const std::string& line = event.text;
    const size_t prefix = sizeof DESC_PREFIX - 1;
    if (line.size() > prefix && line.compare(0, prefix, DESC_PREFIX) == 0 && line.back() == '\n') {
      // "\ndesc Hello\n" is 12 characters with a prefix of 6, which leaves 12 - 6 - 1 = 5:
      // "Hello". An empty text still counts as a description.
      description_ = line.substr(prefix, line.size() - prefix - 1);
    }
  }
}

uint8_t GameServer::connect() {
  follow();
  const bool report = description_.has_value() && report_ != DescReport::None;
  // Copied, because the module's own lines may change description_ before an AfterConnected
  // report.
  const std::string shown = description_.value_or("");
  if (report && report_ == DescReport::BeforeConnected) reportTo(shown);
  // Lines the module sent during the early report are used up here, while they still count as
  // unconnected.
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
  // Cleared first, so that whatever the module sends while handling the disconnect is lost.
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
  // Lines sent during Shutdown are dropped here, before the fresh module starts.
  follow();
  options.keepFolder = true;
  proxy_.load(options);
}

const std::optional<std::string>& GameServer::description() {
  follow();
  return description_;
}

std::optional<std::string> GameServer::descriptionOf(const std::string& name) {
  follow();
  if (name == character_) return description_;
  const auto other = others_.find(name);
  return other == others_.end() ? std::nullopt : other->second;
}

void GameServer::logIn(const std::string& name, std::optional<std::string> desc) {
  follow();  // the lines sent so far reached the character logged in until now
  if (name == character_) return;
  // The map holds only characters not logged in: the old one is put in, the new one taken out.
  others_[character_] = std::move(description_);
  const auto known = others_.find(name);
  if (known != others_.end()) {
    description_ = std::move(known->second);
    others_.erase(known);
  } else {
    description_ = std::move(desc);
  }
  character_ = name;
}

}  // namespace standin
