// The restore journals: while the character shows an away text that the module put there and a
// description is owed back, a small file beside data.ini holds that description and the away
// text's template, so that a module started after the proxy was closed can tell the away text for
// its own and give the description back. A journal goes once its restore has gone out; one that no
// report claims stays for a later start, up to JOURNALS_KEPT of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "away/journal_codec.h"

// Where the journals live, implemented by the shell with files; until it is bound (all null) there
// are none, and nothing is written for them.
struct JournalPort {
  // Puts the bytes in place as this instance's own journal, all of them or none (a journal that
  // was there stays as it was then); false when they are not there.
  bool (*save)(const uint8_t* bytes, size_t size);
  void (*removeOwn)();
  // A journal of an earlier run, by the key it was offered with.
  void (*removeFound)(uint32_t key);
};
extern JournalPort journalPort;
void unboundJournalPort();

// The journals of closed instances found at load that are kept, the newest first to stay.
inline constexpr uint32_t JOURNALS_KEPT = 8;

struct FoundJournal {
  uint32_t key = 0;
  JournalRecord record;
};

struct Journals {
  bool ownCurrent = false;  // this instance's journal holds the newest away text on the server
  FoundJournal found[JOURNALS_KEPT];
  uint32_t foundCount = 0;
  // A found journal whose description is the captured one: it goes when that restore goes out.
  bool claimed = false;
  uint32_t claimedKey = 0;
  // Later than every journal offered at load, kept after they are forgotten: this instance's own is
  // written no earlier, so that the eviction's order holds when the clock stood still between
  // starts or has been set back.
  uint32_t ownNoEarlierThan = 0;
};
extern Journals& journals;

// At load, for each journal file of a closed instance: kept when it is a journal and one of the
// JOURNALS_KEPT newest (an older one is removed); anything else is ignored.
void offerFoundJournal(const uint8_t* bytes, size_t size, uint32_t key);

// An away line has reached the server: the journal is brought up to date when it holds less.
void journalAwayText();
// A restore line has gone out: the journals it answers are removed.
void journalRestoreSent();

enum class Claim {
  None,       // not an away text of any found journal
  Claimed,    // the description is now the captured one, and the away text the shown one
  Ambiguous,  // an away text of journals with different descriptions: none is taken
};
Claim claimFromJournals(std::string_view reported);
// Whether `reported` is one of the away texts the journal's template makes around its description.
bool isJournalAwayText(const JournalRecord& record, std::string_view reported);
// The server shows the player's own text: none of the found journals is this character's now.
void forgetFoundJournals();
void releaseJournals();
