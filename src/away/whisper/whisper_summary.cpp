#include "away/whisper/whisper_summary.h"

#include "away/whisper/furre_name.h"
#include "common/line_writer.h"
#include "common/scan.h"
#include "template/expand.h"

static_assert(SUMMARY_NOTICE_MAX < 2048, "a notice the client takes whole");

namespace {

// A furre is known by its name as the blacklist compares names; the record keeps the name's first
// characters as they first came, which is what the notice shows.
struct CountedFurre {
  KeptFurreName name;
  uint32_t whispers;
  uint32_t answered;  // automatic replies that went out in the period
  bool held;          // a whisper of the period was held back from its reply
};

struct WhisperSummary {
  CountedFurre furres[SUMMARY_FURRES];
  uint32_t furreCount;
  uint32_t others;  // whispers of the furres past the first SUMMARY_FURRES
  uint32_t total;
};

WhisperSummary summary;

// Four thousand million whispers in one away period will not come; if they did, the count
// would stop rather than start again from nothing.
void addOne(uint32_t& count) {
  if (count != UINT32_MAX) ++count;
}

void appendNumber(LineWriter& line, uint32_t value) {
  char digits[10];
  line.appendRaw({digits, writeDecimal(value, digits)});
}

}  // namespace

void clearWhisperSummary() {
  summary.furreCount = 0;
  summary.others = 0;
  summary.total = 0;
}

void countWhisper(std::string_view displayName) {
  countWhisper(displayName, furreNameHash(displayName), ReplyOutcome::None);
}

void countWhisper(std::string_view name, uint64_t hash, ReplyOutcome outcome) {
  if (name.empty()) return;
  addOne(summary.total);
  CountedFurre* furre = nullptr;
  for (uint32_t i = 0; i < summary.furreCount && furre == nullptr; ++i) {
    if (isSameFurre(summary.furres[i].name, name, hash)) furre = &summary.furres[i];
  }
  if (furre != nullptr) {
    addOne(furre->whispers);
  } else if (summary.furreCount == SUMMARY_FURRES) {
    addOne(summary.others);
    return;
  } else {
    furre = &summary.furres[summary.furreCount++];
    keepFurreName(furre->name, name, hash);
    furre->whispers = 1;
    furre->answered = 0;
    furre->held = false;
  }
  if (outcome == ReplyOutcome::Answered) addOne(furre->answered);
  if (outcome == ReplyOutcome::Held) furre->held = true;
}

size_t writeWhisperSummary(char* buffer, size_t size) {
  LineWriter line(buffer, size);
  if (summary.total == 0) return 0;
  line.appendRaw("\n(<>Dozlet: ");
  appendNumber(line, summary.total);
  line.appendRaw(summary.total == 1 ? " whisper" : " whispers");
  line.appendRaw(" while you were away: ");
  for (uint32_t i = 0; i < summary.furreCount; ++i) {
    const CountedFurre& furre = summary.furres[i];
    if (i != 0) line.appendRaw(", ");
    const size_t shown = keptCount(furre.name);
    // Shown as typed: the line breaks a name may hold become blanks, like its bars.
    const size_t at = line.length();
    line.appendText({furre.name.start, shown}, 0);
    scan::replaceEvery(buffer + at, line.length() - at, '|', ' ');
    if (furre.held) {  // so that the player sees the replies stopped, and after how many
      line.appendRaw(" (");
      appendNumber(line, furre.whispers);
      line.appendRaw(", ");
      appendNumber(line, furre.answered);
      line.appendRaw(" answered)");
    } else if (furre.whispers > 1) {
      line.appendRaw(" (");
      appendNumber(line, furre.whispers);
      line.appendRaw(")");
    }
  }
  if (summary.others != 0) {
    line.appendRaw(", and ");
    appendNumber(line, summary.others);
    line.appendRaw(" from others");
  }
  line.appendRaw(".\n");
  return line.length();
}
