// Whether a text is one of the away descriptions that a description template expands to, and if
// so what of the player's own it holds. The server reports back whatever the character shows, and
// an away text taken for the player's description would come back wrapped once more at the next
// away period.
#pragma once

#include <span>
#include <string_view>

// A template's shape: each time tag a run of 1 to 10 decimal digits, "<spam>" the banner, every
// other character itself, and a single "<desc>" any text.
enum class AwayShape {
  Other,    // not of the template's shape, or the template has no usable shape
  Whole,    // of the shape of a template without "<desc>": nothing of the player's in it
  Wrapped,  // of the shape of a template with one "<desc>"; `desc` is what stands for it
};

struct ShapeMatch {
  AwayShape shape = AwayShape::Other;
  std::string_view desc;  // a part of the text, for Wrapped
};

// The part before "<desc>" is matched at the start of the text, the part after it at the end. A
// template with several "<desc>", or that is "<desc>" alone, has no usable shape. Only the first
// EXPANSION_MAX characters of a template count, as in the expansion. Numbers right next to
// "<desc>" take all the digits there that they can, the player's text and piled layers having
// digits of their own that nothing tells apart.
ShapeMatch matchAwayShape(std::string_view text, std::string_view templ);

struct OwnPart {
  bool any = true;      // false: an away text with nothing of the player's own in it
  bool peeled = false;  // at least one away wrapping came off
  std::string_view text;
};

// Peels every away wrapping of any of `templates` (the first four; absent, empty ones skipped)
// off a reported description, as often as they piled up. No allocation; each layer costs at most
// the length of the templates' parts that it is matched against.
OwnPart ownPart(std::string_view text, std::span<const std::string_view> templates);
