// The texts that name the tags by hand, checked against the module's list: the fuzz dictionaries,
// the settings dialog's help text and the players' tables in README.md and docs/players.txt. A tag
// added to the list and forgotten in one of them, or one left in them after it went, shows here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tag_pieces.h"

namespace {

std::string sourceFile(const std::string& path) {
  std::ifstream file(std::string(DOZLET_SOURCE_DIR) + "/" + path, std::ios::binary);
  EXPECT_TRUE(file) << "cannot read " << path;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

using Tags = std::set<std::string>;

Tags listed(bool withBanner = true) {
  Tags tags;
  for (const TagEntry& tag : TAG_LIST) {
    if (withBanner || tag.kind != TagKind::BANNER) tags.emplace(tag.text);
  }
  return tags;
}

// The tags `pattern` finds in `text`, its first group each.
Tags found(const std::string& text, const std::string& pattern) {
  Tags tags;
  const std::regex expression(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), expression);
       it != std::sregex_iterator(); ++it) {
    tags.insert((*it)[1].str());
  }
  return tags;
}

// The first paragraph after the line `heading`: up to the next empty line.
std::string section(const std::string& text, const std::string& heading) {
  size_t start = text.find("\n" + heading + "\n");
  EXPECT_NE(start, std::string::npos) << "no heading " << heading;
  if (start == std::string::npos) return {};
  start += heading.size() + 1;
  while (start < text.size() && text[start] == '\n') ++start;
  const size_t end = text.find("\n\n", start);
  std::string paragraph = "\n";
  paragraph.append(text, start, end == std::string::npos ? std::string::npos : end - start);
  return paragraph;
}

// Each dictionary that names a tag names every tag of the list, and nothing else in brackets.
TEST(TagList, EveryFuzzDictionaryThatNamesTagsNamesThemAll) {
  size_t withTags = 0;
  for (const auto& entry : std::filesystem::directory_iterator(DOZLET_SOURCE_DIR "/tests/fuzz")) {
    if (entry.path().extension() != ".dict") continue;
    const std::string name = "tests/fuzz/" + entry.path().filename().string();
    const Tags tags = found(sourceFile(name), R"re((?:^|\n)"(<[a-z]+>)")re");
    if (tags.empty()) continue;
    ++withTags;
    EXPECT_EQ(tags, listed()) << name;
  }
  EXPECT_GE(withTags, 3u) << "expand.dict, away_text.dict and dispatch.dict name the tags";
}

// Every tag but the banner, each as a quoted heading line of the help text.
TEST(TagList, TheDialogsHelpTextExplainsEveryTagButTheBanner) {
  const std::string source = sourceFile("src/ui/settings_dialog.cpp");
  const size_t start = source.find("HELP_TEXT[] =");
  ASSERT_NE(start, std::string::npos);
  const std::string help = source.substr(start, source.find(';', start) - start);
  EXPECT_EQ(found(help, R"re(\n\s*"\\"(<[a-z]+>)\\"\\r\\n")re"), listed(false));
}

TEST(TagList, ThePlayersTablesShowEveryTag) {
  EXPECT_EQ(
      found(section(sourceFile("README.md"), "### Template tags"), R"re(\n\| `(<[a-z]+>)` \|)re"),
      listed());
  EXPECT_EQ(found(section(sourceFile("docs/players.txt"), "Tags\n----"), R"re(  (<[a-z]+>)  )re"),
            listed());
}

}  // namespace
