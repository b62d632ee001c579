/*
 * Keeps journals in a map instead of on disk and serves the core's journal port from it. The port
 * takes plain functions, so the static callbacks find their folder through bound_, which the
 * constructor sets and the destructor clears. Own-journal calls act on the key that start() or
 * use() set last.
 */
#include "journal_folder.h"

#include "away/journal/journal.h"
#include "away/ports.h"

JournalFolder* JournalFolder::bound_ = nullptr;

JournalFolder::JournalFolder() {
  bound_ = this;
  ports.journal = {save, removeOwn, removeFound, handOver};
}

JournalFolder::~JournalFolder() {
  ports.journal = UNBOUND_PORTS.journal;
  bound_ = nullptr;
}

uint32_t JournalFolder::start() {
  const uint32_t key = nextKey_++;
  running_.insert(key);
  current_ = key;
  // A copy: the module may remove files while it is offered them.
  const std::map<uint32_t, std::vector<uint8_t>> found = files;
  removedAtStart.clear();
  starting_ = true;
  for (const auto& [fileKey, bytes] : found) {
    // An offer may call back into removeFound, which records the removal while starting_ is set.
    if (running_.count(fileKey) == 0) offerFoundJournal(bytes.data(), bytes.size(), fileKey);
  }
  starting_ = false;
  return key;
}

void JournalFolder::close(uint32_t key) {
  running_.erase(key);
}

bool JournalFolder::save(const uint8_t* bytes, size_t size) {
  JournalFolder& folder = *bound_;
  ++folder.saves;
  // Tested before the planned failures, so a refusing folder uses none of them up.
  if (!folder.writable) return false;
  if (folder.failures > 0) {
    --folder.failures;
    return false;
  }
  folder.files[folder.current_].assign(bytes, bytes + size);
  return true;
}

void JournalFolder::removeOwn() {
  removeFound(bound_->current_);
}

void JournalFolder::removeFound(uint32_t key) {
  JournalFolder& folder = *bound_;
  ++folder.removals;
  if (!folder.writable) return;
  const auto file = folder.files.find(key);
  if (file == folder.files.end()) return;
  if (folder.starting_) folder.removedAtStart.insert(*file);
  folder.files.erase(file);
}

// The file moves under a new key that no instance runs under, as a closed instance's.
bool JournalFolder::handOver(uint32_t* key) {
  JournalFolder& folder = *bound_;
  if (!folder.writable) return false;
  const auto file = folder.files.find(folder.current_);
  if (file == folder.files.end()) return false;
  const uint32_t moved = folder.nextKey_++;
  // With key 1 current and nextKey_ at 2, file 1 becomes file 2 and handedOver[2] is 1; a later
  // save under key 1 starts a new file.
  folder.files[moved] = std::move(file->second);
  folder.files.erase(folder.current_);
  folder.handedOver[moved] = folder.current_;
  *key = moved;
  return true;
}
