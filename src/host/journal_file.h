// The restore journals as files in the module's folder, named after a key that two running
// instances never share: restore-KKKKKKKK.journal (written beside as ....journal.new), and
// restore-KKKKKKKK.lock, which the instance holds open, unshared, while it runs and which goes with
// its last handle. A journal whose lock is held is another running instance's and is never read.
#pragma once

#include "away/ports.h"

// The core's journal port as these files, bound with the other ports (host/proxy.h).
extern const JournalPort journalFiles;

// At load: offers the core the journals of closed instances and takes a key of the module's own.
// Without a key (a folder that takes no files) the module keeps no journal.
void openJournals(const char* folder);
void closeJournals();
// Closes the lock alone. Call for a module that is unloaded without Shutdown.
void releaseJournalLock();
