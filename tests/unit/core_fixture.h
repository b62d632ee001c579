// A fresh module for every test: the core's state cleared, the proxy services recording, and a
// clock the test moves by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "away/activation.h"
#include "away/journal/journal.h"
#include "away/whisper/burst.h"
#include "away/ports.h"
#include "away/state.h"
#include "away/whisper/whisper_summary.h"
#include "settings/codec.h"
#include "settings/model.h"
#include "away_invariants.h"

struct Sent {
  uint32_t moduleId;
  std::string bytes;
};

class CoreTest : public ::testing::Test {
 protected:
  static inline std::vector<Sent> sent;
  static inline std::vector<std::string> shown;
  static inline uint32_t clock = 1'800'000'000;

  void SetUp() override {
    awayState = AwayState{};
    moduleClock = ModuleClock{};
    releaseJournals();
    // The summary's and the bursts' storage is their own, outside the state: an earlier test's
    // whispers would show.
    clearWhisperSummary();
    clearBursts();
    settings = ModuleSettings{};
    moduleId = 7;
    sent.clear();
    shown.clear();
    clock = 1'800'000'000;
    // Every message a test passes is followed by the check; a broken invariant fails the test.
    onBrokenAwayInvariant([](const std::string& broken) { ADD_FAILURE() << broken; });
    // The journal port stays as the test's folder, if any, has bound it.
    ports.sendToServer = [](uint32_t id, const char* bytes, uint32_t count) {
      sent.push_back({id, std::string(bytes, count)});
    };
    ports.showToClient = [](const char* text) { shown.emplace_back(text); };
    ports.readClock = [] { return clock; };
    ports.screenState = UNBOUND_PORTS.screenState;
  }
  void TearDown() override {
    // And once at the end, for a test that calls the engine rather than passing messages.
    EXPECT_EQ(brokenAwayInvariant(), "") << "at the end of the test";
    onBrokenAwayInvariant(nullptr);
    awayState = AwayState{};
    moduleClock = ModuleClock{};
    settings = ModuleSettings{};
    ports = CorePorts{UNBOUND_PORTS.sendToServer, UNBOUND_PORTS.showToClient,
                      UNBOUND_PORTS.readClock, UNBOUND_PORTS.screenState, ports.journal};
  }

  static std::vector<std::string> sentBytes() {
    std::vector<std::string> out;
    for (const Sent& s : sent) out.push_back(s.bytes);
    return out;
  }
  // What the load step does without a data.ini: the defaults and their working copies.
  static void loadDefaults() {
    defaultSettings(settings);
    resetWorkingTemplates();
  }
  // The module as it stands after loading the default settings and being switched on.
  static void loadDefaultsAndSwitchOn() {
    loadDefaults();
    switchOn();
  }
};
