#include "away/journal.h"

#include <cstdlib>
#include <utility>

#include "common/resident.h"
#include "away/services.h"
#include "away/state.h"
#include "template/away_text.h"

namespace {

void removeOwn() {
  if (journalPort.removeOwn != nullptr) journalPort.removeOwn();
}
void removeFound(uint32_t key) {
  if (journalPort.removeFound != nullptr) journalPort.removeFound(key);
}

// A clock that stood still or went back would otherwise make the journal of this run the first to
// go when a later start finds more journals than it keeps.
uint32_t ownWrittenAt() {
  const uint32_t now = clockNow();
  return now > journals.ownNoEarlierThan ? now : journals.ownNoEarlierThan;
}

void dropFound(uint32_t index) {
  for (uint32_t i = index; i + 1 < journals.foundCount; ++i) {
    journals.found[i] = std::move(journals.found[i + 1]);
  }
  journals.found[--journals.foundCount] = FoundJournal{};
}

}  // namespace

JournalPort journalPort = {nullptr, nullptr, nullptr};
namespace {
Resident<Journals> residentJournals;
}  // namespace

Journals& journals = residentJournals.get();

void unboundJournalPort() {
  journalPort = {nullptr, nullptr, nullptr};
}

void offerFoundJournal(const uint8_t* bytes, size_t size, uint32_t key) {
  FoundJournal offered;
  offered.key = key;
  if (!decodeJournal(bytes, size, offered.record)) return;
  const uint32_t at = offered.record.writtenAt;
  const uint32_t after = at == UINT32_MAX ? at : at + 1;
  if (after > journals.ownNoEarlierThan) journals.ownNoEarlierThan = after;
  if (journals.foundCount == JOURNALS_KEPT) {
    uint32_t oldest = 0;
    for (uint32_t i = 1; i < journals.foundCount; ++i) {
      if (journals.found[i].record.writtenAt < journals.found[oldest].record.writtenAt) oldest = i;
    }
    if (offered.record.writtenAt <= journals.found[oldest].record.writtenAt) {
      removeFound(key);
      return;
    }
    removeFound(journals.found[oldest].key);
    dropFound(oldest);
  }
  journals.found[journals.foundCount++] = std::move(offered);
}

void journalAwayText() {
  if (journalPort.save == nullptr || journals.ownCurrent || !descKnown()) return;
  const std::string_view desc = awayState.savedDesc.view(), templ = awayState.descWorking.view();
  const size_t size = journalSize(desc, templ);
  if (size == 0) {  // a description too long for any journal: not tried again for this text
    journals.ownCurrent = true;
    return;
  }
  uint8_t* bytes = static_cast<uint8_t*>(std::malloc(size));
  if (bytes == nullptr) return;  // tried again with the next away line
  encodeJournal(ownWrittenAt(), desc, templ, bytes);
  if (journalPort.save(bytes, size)) {
    journals.ownCurrent = true;
    // The server shows this run's away text now: a journal claimed from an earlier run has given
    // its description over, and a second file for it would only outlive its use.
    if (journals.claimed) removeFound(journals.claimedKey);
    journals.claimed = false;
  }
  std::free(bytes);
}

void journalRestoreSent() {
  removeOwn();  // whether or not a write of this period's journal got through
  journals.ownCurrent = false;
  if (journals.claimed) removeFound(journals.claimedKey);
  journals.claimed = false;
}

Claim claimFromJournals(std::string_view reported) {
  int32_t match = -1;
  for (uint32_t i = 0; i < journals.foundCount; ++i) {
    if (!isJournalAwayText(journals.found[i].record, reported)) continue;
    if (match >= 0 &&
        journals.found[match].record.desc.view() != journals.found[i].record.desc.view())
      return Claim::Ambiguous;
    if (match < 0) match = static_cast<int32_t>(i);
  }
  if (match < 0) return Claim::None;
  FoundJournal& found = journals.found[match];
  awayState.savedDesc = std::move(found.record.desc);
  rememberShown(std::move(found.record.templ));
  journals.claimed = true;
  journals.claimedKey = found.key;
  forgetFoundJournals();
  return Claim::Claimed;
}

bool isJournalAwayText(const JournalRecord& record, std::string_view reported) {
  return isAwayText(reported, record.templ.c_str(), record.desc.c_str(), DESC_LINE_TEXT_MAX);
}

void forgetFoundJournals() {
  for (uint32_t i = 0; i < journals.foundCount; ++i) journals.found[i] = FoundJournal{};
  journals.foundCount = 0;
}

void releaseJournals() {
  journals = Journals{};
}
