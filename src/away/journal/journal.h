// The restore journals: while the character shows an away text that the module put there and a
// description is owed back, a small file beside data.ini holds that description and the away
// text's template, so that a module started after the proxy was closed can tell the away text for
// its own and give the description back. A journal goes once its restore has gone out; one that no
// report claims stays for a later start, up to JOURNALS_KEPT of them. A connection may come back as
// another character: the instance's own journal then becomes a found one, which waits for its own
// character as an earlier run's does.
//
// Contract with away mode: away/ports.h, the seam to the system, for the journal port and the
// clock that dates a journal. The journals are handed every text they keep and never read the away
// state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "away/journal/journal_codec.h"
#include "away/ports.h"

// The journals of closed instances found at load that are kept, the newest first to stay.
inline constexpr uint32_t JOURNALS_KEPT = 8;

struct FoundJournal {
  uint32_t key = 0;
  bool onFile = true;  // false: handed over by this run with no file under it
  JournalRecord record;
};

struct Journals {
  bool ownCurrent = false;  // this instance's journal holds the newest away text on the server
  // An away text that this instance put there, or one claimed from a found journal, is on the
  // server and its description is owed back.
  bool owed = false;
  FoundJournal found[JOURNALS_KEPT];
  uint32_t foundCount = 0;
  // The server showed this character's own text, or a found journal's, since the connection came
  // up: the other found journals are other characters', until the next connection.
  bool asleep = false;
  // A found journal that a claim gave over: it goes when the restore of its description goes out.
  bool claimed = false;
  uint32_t claimedKey = 0;
  // Later than every journal offered at load, kept after they are forgotten: this instance's own is
  // written no earlier, so that the eviction's order holds when the clock stood still between
  // starts or has been set back.
  uint32_t ownNoEarlierThan = 0;
};
extern Journals& journals;

// Call at load for each journal file of a closed instance: it is kept when it is a journal and one
// of the JOURNALS_KEPT newest (an older one is removed); anything else is ignored.
void offerFoundJournal(const uint8_t* bytes, size_t size, uint32_t key);
// Call when the first report since a dropped connection is another character's, with the
// description captured and the newest shown template: the description owed, with
// the newest away text, becomes a found journal, which goes back when a report shows that text
// again (the character played again, in this run or after a restart). When the found journals are
// then more than JOURNALS_KEPT, the one written longest ago is put out; the one handed over is the
// newest.
void handOverOwnJournal(const HeapString& desc, const HeapString& templ);

// Call when an away line built on the known description `desc` and the working template `templ`
// has reached the server: the own journal is brought up to date when it holds less.
void journalAwayText(std::string_view desc, std::string_view templ);
// Call when a new away text has reached the server, before its journalAwayText: the own journal
// holds an older one until then.
void journalOwnOutdated();
// Call when a restore line has gone out: removes the journals it answers.
void journalRestoreSent();
// Call when the server shows the character's own description, changed elsewhere: nothing is owed
// any more.
void journalOwedNoMore();

enum class Claim {
  None,       // not an away text of any found journal
  Claimed,    // the record holds the description to capture and the away text now shown
  Ambiguous,  // an away text of journals with different descriptions: none is taken
  Untold,     // asked for a text that tells whose it is, an away text that any character could show
};
struct JournalClaim {
  Claim outcome = Claim::None;
  JournalRecord record;  // Claimed: the description and the template, for the caller to adopt
};
// Returns the claim of the found journal whose away text is `reported`, which gives its
// description over: when Claimed, its record, for the caller to adopt. The others stay, as
// they may be other characters', but sleep until the next connection, as they do once the caller
// takes a report that none claims for the character's own. With `tellingOnly` (right after a
// reconnect, when the character may be any), only an away text that holds its description is
// taken.
JournalClaim claimFromJournals(std::string_view reported, bool tellingOnly);
// Returns whether `reported` is one of the away texts the journal's template makes around its
// description.
bool isJournalAwayText(const JournalRecord& record, std::string_view reported);
// Call when the connection drops: the next one may be any character's, so the found ones wake.
void wakeFoundJournals();
// Call at unload: forgets every journal held in memory; their files stay.
void releaseJournals();
