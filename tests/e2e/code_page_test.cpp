// The settings dialog on a double-byte ANSI code page: Japanese, 932, which Wine takes from the
// locale this program runs under (LC_ALL=ja_JP.UTF-8, set in tests/e2e/CMakeLists.txt). A
// version 6 edit holds wide text and counts its limit in characters, while a template is kept in
// ANSI bytes: a field full of double-byte characters holds more than a template can.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "proxy.h"
#include "windows_support.h"

namespace {

using standin::EventKind;
using standin::StandinProxy;

constexpr wchar_t HIRAGANA_A = L'\x3042';  // two bytes in code page 932
constexpr char HIRAGANA_A_932[] = "\x82\xa0";
constexpr uint32_t TEMPLATE_BYTES = 2047;

std::string settingsFile(const std::string& desc, const std::string& whisper) {
  return little32(220) + little32(static_cast<uint32_t>(desc.size())) +
         little32(static_cast<uint32_t>(whisper.size())) + desc + whisper + '\x01';
}

std::wstring wideText(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// `count` of the double-byte character and then `tail` single-byte ones, as wide text and as the
// bytes of code page 932.
struct Text {
  std::wstring wide;
  std::string bytes;
};
Text text(size_t count, size_t tail) {
  Text made;
  for (size_t i = 0; i < count; ++i) {
    made.wide += HIRAGANA_A;
    made.bytes += HIRAGANA_A_932;
  }
  made.wide.append(tail, L'a');
  made.bytes.append(tail, 'a');
  return made;
}

class CodePage : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(GetACP(), 932u) << "not run under LC_ALL=ja_JP.UTF-8"; }
  void TearDown() override {
    if (proxy.loaded() && settingsWindow() != nullptr) proxy.beckon();
    EXPECT_EQ(proxy.anomalies(), std::vector<std::string>{});
  }

  HWND open() {
    proxy.beckon();
    return settingsWindow();
  }

  StandinProxy proxy;
};

TEST_F(CodePage, ATemplateFullInBytesIsKeptWholeAndOneByteMoreIsRefused) {
  const struct {
    const char* what;
    int field;
    const char* refusal;
  } cases[] = {
      {"description", IDC_DESC_TEMPLATE, "The away description is longer than 2,047 bytes."},
      {"whisper", IDC_WHISPER_TEMPLATE, "The away whisper is longer than 2,047 bytes."},
  };
  const std::string before = settingsFile("d", "w");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    standin::LoadOptions options;
    options.settings = before;
    proxy.load(options);
    HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    const HWND field = GetDlgItem(dialog, c.field);
    // A version 6 edit's limit is in characters.
    EXPECT_EQ(static_cast<uint32_t>(SendMessageW(field, EM_GETLIMITTEXT, 0, 0)), TEMPLATE_BYTES);

    // One byte too many, and a field of as many characters as a template has bytes.
    for (const Text& tooLong : {text(1024, 0), text(TEMPLATE_BYTES, 0)}) {
      SetWindowTextW(field, tooLong.wide.c_str());
      const size_t mark = proxy.mark();
      press(dialog, IDOK);
      const auto boxes = proxy.since(mark, EventKind::MessageBox);
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.refusal);
      EXPECT_EQ(boxes[0].caption, "Out of bounds.");
      EXPECT_TRUE(IsWindow(dialog));
      EXPECT_TRUE(wideText(field) == tooLong.wide) << "the text as typed";
      EXPECT_EQ(proxy.readSettings(), before);
    }

    // 2,047 bytes exactly, ending in a single-byte character: kept whole, and shown again.
    const Text full = text(1023, 1);
    SetWindowTextW(field, full.wide.c_str());
    press(dialog, IDOK);
    EXPECT_FALSE(IsWindow(dialog));
    const bool desc = c.field == IDC_DESC_TEMPLATE;
    EXPECT_EQ(proxy.readSettings(), settingsFile(desc ? full.bytes : "d", desc ? "w" : full.bytes));
    dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(wideText(GetDlgItem(dialog, c.field)) == full.wide);
    proxy.beckon();
    proxy.shutdown();
  }
}

// A double-byte character is never split: the field's bytes are its characters' bytes, in order.
TEST_F(CodePage, MixedTextComesBackAsItsOwnBytes) {
  standin::LoadOptions options;
  options.settings = settingsFile("d", "w");
  proxy.load(options);
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  const std::wstring wide = L"AFK \x3042\x3044\x3046 <hour>h";  // あいう
  SetWindowTextW(GetDlgItem(dialog, IDC_DESC_TEMPLATE), wide.c_str());
  press(dialog, IDOK);
  EXPECT_EQ(proxy.readSettings(), settingsFile("AFK \x82\xa0\x82\xa2\x82\xa4 <hour>h", "w"));
}

// The name dialog, run by Insert on the list, is worked from a thread timer inside its own loop:
// the name typed, OK pressed, then Cancel, which ends a dialog that OK left open (one that OK
// ended goes when its loop next runs, and keeps what OK did).
struct NameDialogRun {
  std::wstring name;
  bool done = false;
};
NameDialogRun nameRun;

void CALLBACK workNameDialog(HWND, UINT, UINT_PTR, DWORD) {
  const HWND name = nameDialogWindow();
  if (nameRun.done || name == nullptr) return;
  nameRun.done = true;
  SetWindowTextW(GetDlgItem(name, IDC_NAME), nameRun.name.c_str());
  press(name, IDOK);
  press(name, IDCANCEL);
}

// The name dialog keeps its limit of 49 bytes in the code page, whatever the edit counts.
TEST_F(CodePage, TheNameDialogKeepsItsLimitOf49Bytes) {
  const struct {
    const char* what;
    Text name;
    bool added;
  } cases[] = {
      {"49 bytes", text(24, 1), true},
      {"50 bytes in 25 characters", text(25, 0), false},
  };
  standin::LoadOptions options;
  options.settings = settingsFile("d", "w");
  proxy.load(options);
  const HWND dialog = open();
  ASSERT_NE(dialog, nullptr);
  const HWND list = GetDlgItem(dialog, IDC_BLACKLIST);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    nameRun = {c.name.wide};
    const size_t mark = proxy.mark();
    const UINT_PTR timer = SetTimer(nullptr, 0, 40, workNameDialog);
    SendMessageA(list, WM_KEYDOWN, VK_INSERT, 0);
    KillTimer(nullptr, timer);
    ASSERT_TRUE(nameRun.done);
    const auto boxes = proxy.since(mark, EventKind::MessageBox);
    EXPECT_EQ(boxes.size(), c.added ? 0u : 1u);
    if (!c.added && !boxes.empty()) {
      EXPECT_EQ(boxes[0].text, "Keep Furre names under 50 characters long!");
      EXPECT_EQ(boxes[0].caption, "Out of bounds.");
    }
    const std::vector<std::string> names = listItems(list);
    EXPECT_EQ(std::find(names.begin(), names.end(), c.name.bytes) != names.end(), c.added);
  }
}

}  // namespace
