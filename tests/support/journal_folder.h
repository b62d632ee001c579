// The module's folder as far as restore journals go, in memory: the core's journal port writes
// the running instance's journal under its key, and a module that starts is offered the journals
// of the instances that closed. A folder can refuse every write, or fail the next few.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

class JournalFolder {
 public:
  // Binds the core's journal port to this folder; one folder at a time.
  JournalFolder();
  ~JournalFolder();
  JournalFolder(const JournalFolder&) = delete;
  JournalFolder& operator=(const JournalFolder&) = delete;

  // A module starts: it takes a key of its own and is offered every journal of a closed instance.
  uint32_t start();
  // The module closes; its journal stays for a later start.
  void close(uint32_t key);
  // Which running instance the port's calls come from now.
  void use(uint32_t key) { current_ = key; }
  bool running(uint32_t key) const { return running_.count(key) != 0; }

  std::map<uint32_t, std::vector<uint8_t>> files;
  bool writable = true;
  uint32_t failures = 0;  // the next saves that fail, the folder otherwise writable
  uint32_t saves = 0;     // saves that reached the folder, failed or not
  uint32_t removals = 0;
  // The files that the last start removed: journals beyond those a module keeps.
  std::map<uint32_t, std::vector<uint8_t>> removedAtStart;
  // Own journals that their instance handed over, by their new key: whose key each was.
  std::map<uint32_t, uint32_t> handedOver;

 private:
  static bool save(const uint8_t* bytes, size_t size);
  static void removeOwn();
  static void removeFound(uint32_t key);
  static bool handOver(uint32_t* key);
  static JournalFolder* bound_;

  std::set<uint32_t> running_;
  bool starting_ = false;
  uint32_t current_ = 0;
  uint32_t nextKey_ = 1;
};
