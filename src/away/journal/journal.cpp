#include "away/journal/journal.h"

#include <cstdlib>
#include <utility>

#include "common/resident.h"
#include "template/away_text.h"
#include "template/expand.h"

namespace {

void removeOwn() {
  if (ports.journal.removeOwn != nullptr) ports.journal.removeOwn();
}
void removeFound(uint32_t key) {
  if (ports.journal.removeFound != nullptr) ports.journal.removeFound(key);
}
void removeFound(const FoundJournal& found) {
  if (found.onFile) removeFound(found.key);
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

// Keeps `journal` among the found ones. Beyond JOURNALS_KEPT the one written longest ago goes,
// its file too; of two written in the same second, an offered one before a kept one, and a kept one
// before one handed over by this run, which is the newest there is.
void keepFound(FoundJournal journal, bool handedOver) {
  if (journals.foundCount == JOURNALS_KEPT) {
    uint32_t oldest = 0;
    for (uint32_t i = 1; i < journals.foundCount; ++i) {
      if (journals.found[i].record.writtenAt < journals.found[oldest].record.writtenAt) oldest = i;
    }
    const uint32_t at = journal.record.writtenAt, kept = journals.found[oldest].record.writtenAt;
    if (handedOver ? at < kept : at <= kept) {
      removeFound(journal);
      return;
    }
    removeFound(journals.found[oldest]);
    dropFound(oldest);
  }
  journals.found[journals.foundCount++] = std::move(journal);
}

// Puts `desc` and `templ` in place as the own journal; ownCurrent says whether it is.
void saveOwn(std::string_view desc, std::string_view templ) {
  const size_t size = journalSize(desc, templ);
  if (size == 0) {  // a description too long for any journal: not tried again for this text
    journals.ownCurrent = true;
    return;
  }
  uint8_t* bytes = static_cast<uint8_t*>(std::malloc(size));
  if (bytes == nullptr) return;  // tried again with the next away line
  encodeJournal(ownWrittenAt(), desc, templ, bytes);
  const bool saved = ports.journal.save(bytes, size);
  std::free(bytes);
  if (!saved) return;
  journals.ownCurrent = true;
  // The server shows this run's away text now: a journal claimed from an earlier run has given
  // its description over, and a second file for it would only outlive its use.
  if (journals.claimed) removeFound(journals.claimedKey);
  journals.claimed = false;
}

}  // namespace

namespace {
Resident<Journals> residentJournals;
}  // namespace

Journals& journals = residentJournals.get();

void offerFoundJournal(const uint8_t* bytes, size_t size, uint32_t key) {
  FoundJournal offered;
  offered.key = key;
  if (!decodeJournal(bytes, size, offered.record)) return;
  const uint32_t at = offered.record.writtenAt;
  const uint32_t after = at == UINT32_MAX ? at : at + 1;
  if (after > journals.ownNoEarlierThan) journals.ownNoEarlierThan = after;
  keepFound(std::move(offered), false);
}

void journalAwayText(std::string_view desc, std::string_view templ) {
  journals.owed = true;
  if (ports.journal.save == nullptr || journals.ownCurrent) return;
  saveOwn(desc, templ);
}

void journalOwnOutdated() {
  journals.ownCurrent = false;
}

void journalRestoreSent() {
  removeOwn();  // whether or not a write of this period's journal got through
  journals.ownCurrent = false;
  journals.owed = false;
  if (journals.claimed) removeFound(journals.claimedKey);
  journals.claimed = false;
}

void journalOwedNoMore() {
  if (journals.owed) journalRestoreSent();
}

void handOverOwnJournal(const HeapString& desc, const HeapString& templ) {
  if (!journals.owed) return;
  // The file first, for a later start: the own journal may not hold the newest away text yet.
  if (ports.journal.save != nullptr && !journals.ownCurrent && !journals.claimed &&
      templ.present()) {
    saveOwn(desc.view(), templ.view());
  }
  FoundJournal handed;
  handed.onFile = journals.ownCurrent && ports.journal.handOver != nullptr &&
                  ports.journal.handOver(&handed.key);
  if (!handed.onFile && journals.claimed) {  // the earlier run's file still holds this description
    handed.key = journals.claimedKey;
    handed.onFile = true;
  }
  journals.ownCurrent = false;
  journals.claimed = false;
  journals.owed = false;
  handed.record.writtenAt = ownWrittenAt();
  handed.record.desc = desc.clone();
  handed.record.templ = templ.clone();
  // Without memory for the texts this run cannot tell the away text again; a file handed over
  // still gives it back after a restart.
  if (!handed.record.desc.present() || !handed.record.templ.present()) return;
  keepFound(std::move(handed), true);
}

JournalClaim claimFromJournals(std::string_view reported, bool tellingOnly) {
  JournalClaim claim;
  if (journals.asleep) return claim;
  int32_t match = -1;
  for (uint32_t i = 0; i < journals.foundCount; ++i) {
    if (!isJournalAwayText(journals.found[i].record, reported)) continue;
    if (match >= 0 &&
        journals.found[match].record.desc.view() != journals.found[i].record.desc.view()) {
      claim.outcome = Claim::Ambiguous;
      return claim;
    }
    if (match < 0) match = static_cast<int32_t>(i);
  }
  if (match < 0) {
    journals.asleep = true;
    return claim;
  }
  FoundJournal& found = journals.found[match];
  if (tellingOnly && !tellsWhose(found.record.templ.view(), found.record.desc.view())) {
    claim.outcome = Claim::Untold;
    return claim;
  }
  claim.outcome = Claim::Claimed;
  claim.record = std::move(found.record);
  journals.claimed = found.onFile;
  journals.claimedKey = found.key;
  journals.owed = true;
  journals.asleep = true;
  dropFound(static_cast<uint32_t>(match));
  return claim;
}

bool isJournalAwayText(const JournalRecord& record, std::string_view reported) {
  return isAwayText(reported, record.templ.c_str(), record.desc.c_str(), DESC_LINE_TEXT_MAX);
}

void wakeFoundJournals() {
  journals.asleep = false;
}

void releaseJournals() {
  journals = Journals{};
}
