// The tags of the module's list and pieces of them, for the tests and fuzz targets that build
// templates from pieces: a tag added to the list is tried there at once.
#pragma once

#include <string>
#include <vector>

#include "template/tags.h"

// Each tag of the list whole, in its order; only the numbers when `numbersOnly`.
inline std::vector<std::string> tagTexts(bool numbersOnly = false) {
  std::vector<std::string> texts;
  for (const TagEntry& tag : TAG_LIST) {
    if (!numbersOnly || tag.kind == TagKind::NUMBER) texts.emplace_back(tag.text);
  }
  return texts;
}

// Each tag whole, cut in two halves ("<de" and "sc>"), and without its closing or its opening
// bracket ("<desc", "desc>"): the pieces that form a tag only with the text around them.
inline std::vector<std::string> tagPieces() {
  std::vector<std::string> pieces;
  for (const TagEntry& tag : TAG_LIST) {
    const std::string text(tag.text);
    const size_t half = (text.size() + 1) / 2;
    pieces.push_back(text);
    pieces.push_back(text.substr(0, half));
    pieces.push_back(text.substr(half));
    pieces.push_back(text.substr(0, text.size() - 1));
    pieces.push_back(text.substr(1));
  }
  return pieces;
}

// The number tag that starts at `at` in `text`, or an empty view.
inline std::string_view timeTagAt(std::string_view text, size_t at) {
  for (const TagEntry& tag : TAG_LIST) {
    if (tag.kind == TagKind::NUMBER && text.substr(at, tag.text.size()) == tag.text) {
      return tag.text;
    }
  }
  return {};
}
