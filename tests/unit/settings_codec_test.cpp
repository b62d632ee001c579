/*
 * Pins the byte layout of the saved settings by encoding and decoding one settings object and
 * comparing it with files built by hand. A file is three 32-bit little-endian numbers (delay,
 * description length, whisper length), the two texts, a flags byte and, when there are names, a
 * count and NUL-terminated names. Small helpers build such files piece by piece, and the fixture
 * wraps the codec's size, encode and decode calls. The tests go from defaults through round trips
 * and single flag bits to truncated and contradictory files, where the fields that could not be
 * read must come out as zero or absent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/codec.h"
#include "settings/model.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The text goes in without a terminator: templates are delimited by their lengths in the header,
// so tests add a {0} themselves after each blacklist name.
Bytes bytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}
// Shifting makes the byte order the same on any host: 300 gives 2C 01 00 00.
Bytes number(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Copies the names out in stored order, so a comparison checks order as well as content, and an
// absent blacklist compares as an empty vector.
std::vector<std::string> names(const ModuleSettings& s) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < s.blacklistCount(); ++i) out.emplace_back(s.blacklist[i].view());
  return out;
}

// GoogleTest builds a new fixture for each test, so nothing carries over between tests. Within one
// test, repeated loads decode into the same object, so anything an earlier case left behind would
// show up in the next.
class SettingsCodec : public ::testing::Test {
 protected:
  ModuleSettings settings;

  // The bytes a save writes; the writer must stay within the size it announced.
  Bytes encoded() const {
    const size_t size = encodedSettingsSize(settings);
    // Eight guard bytes follow the announced size. They must still hold 0xEE after encoding, and
    // are then cut off so that callers compare the file's bytes alone.
    Bytes out(size + 8, 0xEE);
    encodeSettings(settings, out.data());
    EXPECT_EQ(Bytes(out.begin() + size, out.end()), Bytes(8, 0xEE)) << "written past the size";
    out.resize(size);
    return out;
  }
  // True unless memory ran out, which it never does here.
  bool load(const Bytes& file) { return decodeSettings(file.data(), file.size(), settings); }
  // The :: is needed because this member hides the free function of the same name.
  std::vector<std::string> names() const { return ::names(settings); }
};

TEST_F(SettingsCodec, DefaultsSaveAsThe84ByteFile) {
  defaultSettings(settings);
  // 0xDC is the delay of 220, 0x1B and 0x2C are the text lengths 27 and 44, and 0x01 is
  // autoActivate alone. That makes 12 + 27 + 44 + 1 = 84 bytes: with no names the file ends at the
  // flags byte, without even a zero count.
  const Bytes expected = join({{0xDC, 0, 0, 0, 0x1B, 0, 0, 0, 0x2C, 0, 0, 0},
                               bytesOf("<desc> [AFF <hour>h,<min>m]"),
                               bytesOf("Been out for <hour> hours and <min> minutes."),
                               {0x01}});
  EXPECT_EQ(expected.size(), 84u);
  EXPECT_EQ(encoded(), expected);
}

TEST_F(SettingsCodec, Defaults) {
  defaultSettings(settings);
  EXPECT_EQ(settings.awayDelay, 220u);
  EXPECT_EQ(settings.descTemplate.view(), "<desc> [AFF <hour>h,<min>m]");
  EXPECT_EQ(settings.whisperTemplate.view(), "Been out for <hour> hours and <min> minutes.");
  EXPECT_EQ(settings.autoActivate, 1);
  EXPECT_EQ(settings.hideBlacklisted, 0);
  EXPECT_EQ(settings.invertBlacklist, 0);
  EXPECT_EQ(settings.awayWhenLocked, 0);
  EXPECT_FALSE(settings.blacklist.present());
}

TEST_F(SettingsCodec, EmptyTemplatesStoreZeroLengthsAndLoadAbsent) {
  defaultSettings(settings);
  settings.descTemplate.reset();
  settings.whisperTemplate.reset();
  const Bytes file = encoded();
  // An absent template is stored as length 0 and no text, leaving 13 bytes: the header and the
  // flags.
  EXPECT_EQ(file, join({number(220), number(0), number(0), {0x01}}));
  load(file);
  EXPECT_FALSE(settings.descTemplate.present());
  EXPECT_FALSE(settings.whisperTemplate.present());
}

TEST_F(SettingsCodec, BlacklistEndsTheFileWithCountAndTerminatedNames) {
  // One description character and no whisper put the flags byte at 12 + 1 = 13, the index checked
  // below.
  load(join({number(5), number(1), number(0), bytesOf("d"), {0x07}}));
  ASSERT_TRUE(settings.blacklist.reserve(1));
  settings.blacklist.push(HeapString::copyOf("ab"));
  const Bytes file = encoded();
  // Seven bytes: four of count, two of name and its NUL.
  EXPECT_EQ(Bytes(file.end() - 7, file.end()), join({number(1), bytesOf("ab"), {0}}));
  EXPECT_EQ(file[13], 0x07) << "the flags byte follows the texts";
}

TEST_F(SettingsCodec, NamesLoadInFileOrderAndRoundTrip) {
  // The texts stand back to back, so only the lengths 3 and 2 split "abcxy" into "abc" and "xy".
  // Flags 0x06 set bits 1 and 2 with bit 0 clear. The names are deliberately out of alphabetical
  // order, so sorting them would fail the test.
  const Bytes file = join({number(60),
                           number(3),
                           number(2),
                           bytesOf("abcxy"),
                           {0x06},
                           number(3),
                           bytesOf("Zed"),
                           {0},
                           bytesOf("alice b"),
                           {0},
                           bytesOf("Mo"),
                           {0}});
  load(file);
  EXPECT_EQ(settings.awayDelay, 60u);
  EXPECT_EQ(settings.descTemplate.view(), "abc");
  EXPECT_EQ(settings.whisperTemplate.view(), "xy");
  EXPECT_EQ(settings.autoActivate, 0);
  EXPECT_EQ(settings.invertBlacklist, 1);
  EXPECT_EQ(settings.hideBlacklisted, 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"Zed", "alice b", "Mo"}));
  EXPECT_EQ(encoded(), file);
}

TEST_F(SettingsCodec, FlagBitsAboveTheFourSwitchesAreIgnoredAndSavedAsZero) {
  const struct {
    uint8_t stored;
    uint8_t awayWhenLocked;
    uint8_t saved;
  } rows[] = {{0xF1, 0, 0x01}, {0xF9, 1, 0x09}};
  for (const auto& r : rows) {
    SCOPED_TRACE(int(r.stored));
    load(join({number(1), number(0), number(0), {r.stored}}));
    EXPECT_EQ(settings.autoActivate, 1);
    EXPECT_EQ(settings.invertBlacklist, 0);
    EXPECT_EQ(settings.hideBlacklisted, 0);
    EXPECT_EQ(settings.awayWhenLocked, r.awayWhenLocked);
    EXPECT_EQ(encoded().back(), r.saved);
  }
}

// A file from before the lock switch holds bit 3 clear: it loads with the switch off and saves
// byte for byte; the switch on and off again touches bit 3 of the flags byte and nothing else.
TEST_F(SettingsCodec, TheLockSwitchIsBitThreeAndLeavesAnOlderFileAsItWas) {
  const Bytes older = join(
      {number(60), number(1), number(1), bytesOf("dw"), {0x07}, number(1), bytesOf("Ann"), {0}});
  load(older);
  EXPECT_EQ(settings.awayWhenLocked, 0);
  EXPECT_EQ(encoded(), older);
  settings.awayWhenLocked = 1;
  Bytes withLock = older;
  // The flags byte is at 12 + 1 + 1 = 14, after two one-character texts, and 0x07 with bit 3 added
  // is 0x0F.
  withLock[14] = 0x0F;
  EXPECT_EQ(encoded(), withLock);
  load(withLock);
  EXPECT_EQ(settings.awayWhenLocked, 1);
  EXPECT_EQ(settings.autoActivate, 1);
  EXPECT_EQ(settings.invertBlacklist, 1);
  EXPECT_EQ(settings.hideBlacklisted, 1);
  EXPECT_EQ(names(), std::vector<std::string>{"Ann"});
  settings.awayWhenLocked = 0;
  EXPECT_EQ(encoded(), older);
}

TEST_F(SettingsCodec, NumbersOfSeveralBytesLoadAndSaveLittleEndian) {
  const std::string desc(300, 'd');
  Bytes names;
  // Builds "0" to "255", each with its NUL. The count of 256 is stored as 00 01 00 00, so a reader
  // of the low byte alone would see no names.
  for (int i = 0; i < 256; ++i) names = join({names, bytesOf(std::to_string(i)), {0}});
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"a delay of 300", join({{0x2C, 0x01, 0, 0}, number(0), number(0), {0}})},
      {"a delay of 0x01020304", join({{4, 3, 2, 1}, number(0), number(0), {0}})},
      {"a template of 300 characters",
       join({number(5), {0x2C, 0x01, 0, 0}, number(1), bytesOf(desc), bytesOf("w"), {0}})},
      {"256 names", join({number(5), number(0), number(0), {0}, {0, 1, 0, 0}, names})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    load(c.file);
    EXPECT_EQ(encoded(), c.file);
  }
  // The round trip alone would also pass if reading and writing swapped bytes in the same way, so
  // the decoded values are checked too.
  load(cases[1].file);
  EXPECT_EQ(settings.awayDelay, 0x01020304u);
  load(cases[2].file);
  EXPECT_EQ(settings.descTemplate.view(), desc);
  EXPECT_EQ(settings.whisperTemplate.view(), "w");
  load(cases[3].file);
  ASSERT_EQ(settings.blacklistCount(), 256u);
  EXPECT_EQ(settings.blacklist[255].view(), "255");
}

TEST_F(SettingsCodec, EachSwitchSavesItsOwnBitAlone) {
  const struct {
    uint8_t autoActivate, invertBlacklist, hideBlacklisted, awayWhenLocked, flags;
  } rows[] = {{0, 0, 0, 0, 0x00}, {1, 0, 0, 0, 0x01}, {0, 1, 0, 0, 0x02},
              {0, 0, 1, 0, 0x04}, {0, 0, 0, 1, 0x08}, {1, 1, 1, 1, 0x0F}};
  for (const auto& r : rows) {
    SCOPED_TRACE(int(r.flags));
    // Starting each row from the defaults keeps the text lengths at 27 and 44, which the fixed
    // offset of the flags byte, 83, relies on.
    defaultSettings(settings);
    settings.autoActivate = r.autoActivate;
    settings.invertBlacklist = r.invertBlacklist;
    settings.hideBlacklisted = r.hideBlacklisted;
    settings.awayWhenLocked = r.awayWhenLocked;
    EXPECT_EQ(encoded()[12 + 27 + 44], r.flags);
    load(encoded());
    EXPECT_EQ(settings.autoActivate, r.autoActivate);
    EXPECT_EQ(settings.invertBlacklist, r.invertBlacklist);
    EXPECT_EQ(settings.hideBlacklisted, r.hideBlacklisted);
    EXPECT_EQ(settings.awayWhenLocked, r.awayWhenLocked);
  }
}

TEST_F(SettingsCodec, DefaultsAfterALoadedFileClearTheSwitchesAndTheBlacklist) {
  // Flags 0x0F turn on all four switches, so the three that are off by default have to be cleared,
  // not merely left alone.
  load(join({number(60),
             number(1),
             number(1),
             bytesOf("dw"),
             {0x0F},
             number(2),
             bytesOf("Ann"),
             {0},
             bytesOf("Bo"),
             {0}}));
  ASSERT_EQ(settings.blacklistCount(), 2u);
  defaultSettings(settings);
  EXPECT_EQ(settings.invertBlacklist, 0);
  EXPECT_EQ(settings.hideBlacklisted, 0);
  EXPECT_EQ(settings.awayWhenLocked, 0);
  EXPECT_EQ(settings.blacklistCount(), 0u);
  EXPECT_FALSE(settings.blacklist.present());
  // Two names left behind would add 4 + 4 + 3 bytes and make it 95.
  EXPECT_EQ(encoded().size(), 84u);
}

TEST_F(SettingsCodec, EmptyFileSwitchesEverythingOff) {
  defaultSettings(settings);  // whatever was there before is replaced
  // Even autoActivate, on by default, ends up off: a missing flags byte counts as 0, not as the
  // default.
  load({});
  EXPECT_EQ(settings.awayDelay, 0u);
  EXPECT_FALSE(settings.descTemplate.present());
  EXPECT_FALSE(settings.whisperTemplate.present());
  EXPECT_EQ(settings.autoActivate, 0);
  EXPECT_EQ(settings.blacklistCount(), 0u);
}

// Files the module never writes: each yields a defined result and takes no byte it did not read.
struct BrokenFile {
  const char* what;
  Bytes file;
  uint32_t delay;
  const char* desc;  // null = absent
  const char* whisper;
  uint8_t autoActivate;
  std::vector<std::string> names;
};

TEST_F(SettingsCodec, BrokenLayoutsStopAtTheEndOfTheFile) {
  // Missing header bytes count as zero, so a lone 0x2A is a delay of 42. A text longer than what
  // remains is absent rather than shortened, and its bytes are not taken for flags: 'a' is 0x61,
  // whose bit 0 would turn autoActivate on. A huge count yields just the names that are there, and
  // an unterminated last name is dropped. A stray NUL ends the text it stands in, yet the full
  // stored length is still skipped: both texts take three bytes, so the flags byte after them is
  // read correctly.
  const BrokenFile cases[] = {
      {"header cut after the delay's low byte", {0x2A}, 42, nullptr, nullptr, 0, {}},
      {"header cut inside descLength", join({number(9), {3, 0}}), 9, nullptr, nullptr, 0, {}},
      {"description longer than the file",
       join({number(9), number(50), number(0), bytesOf("abc")}),
       9,
       nullptr,
       nullptr,
       0,
       {}},
      {"whisper longer than the file",
       join({number(9), number(2), number(8), bytesOf("ab"), bytesOf("xyz")}),
       9,
       "ab",
       nullptr,
       0,
       {}},
      {"no flags byte",
       join({number(9), number(2), number(0), bytesOf("ab")}),
       9,
       "ab",
       nullptr,
       0,
       {}},
      {"count cut short",
       join({number(9), number(0), number(0), {1}, {2, 0}}),
       9,
       nullptr,
       nullptr,
       1,
       {}},
      {"count present and zero",
       join({number(9), number(0), number(0), {1}, number(0)}),
       9,
       nullptr,
       nullptr,
       1,
       {}},
      {"count beyond the names",
       join({number(9), number(0), number(0), {1}, number(4000000000u), bytesOf("Ann"), {0}}),
       9,
       nullptr,
       nullptr,
       1,
       {"Ann"}},
      {"last name without its terminator",
       join({number(9), number(0), number(0), {1}, number(2), bytesOf("Ann"), {0}, bytesOf("Bo")}),
       9,
       nullptr,
       nullptr,
       1,
       {"Ann"}},
      {"template text with a stray NUL",
       join({number(9), number(3), number(3), {'a', 0, 'b'}, {0, 'x', 'y'}, {1}}),
       9,
       "a",
       nullptr,
       1,
       {}},
      {"name of 60 characters taken whole",
       join({number(9), number(0), number(0), {1}, number(1), Bytes(60, 'n'), {0}}),
       9,
       nullptr,
       nullptr,
       1,
       {std::string(60, 'n')}},
  };
  for (const BrokenFile& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(load(c.file)) << "a broken file is no shortage of memory";
    EXPECT_EQ(settings.awayDelay, c.delay);
    EXPECT_EQ(settings.descTemplate.present(), c.desc != nullptr);
    // Comparing with a null desc would read through a null pointer, so the text is compared only
    // where one is expected.
    if (c.desc) {
      EXPECT_EQ(settings.descTemplate.view(), c.desc);
    }
    // Every row expects the whisper text to be absent, so checking its presence is enough.
    EXPECT_EQ(settings.whisperTemplate.present(), c.whisper != nullptr);
    EXPECT_EQ(settings.autoActivate, c.autoActivate);
    EXPECT_EQ(names(), c.names);
  }
}

}  // namespace
