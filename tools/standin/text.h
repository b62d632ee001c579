// Text forms used by the session scripts and transcripts: C-style quoted strings both ways, hex
// byte strings, numbers in decimal or 0x hex.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace standin {

// Printable ASCII as is, \n \r \t \\ \" by name, every other byte as \xHH. Always two hex digits,
// so that the transcript is unambiguous and reads back through parseQuoted.
std::string escapeBytes(std::string_view bytes);
std::string quoted(std::string_view bytes);

// Parses a quoted string starting at text[pos] == '"'; on success pos is just past the closing
// quote. \xHH takes exactly two hex digits. nullopt and an error message on bad input.
std::optional<std::string> parseQuoted(std::string_view text, size_t& pos, std::string& error);

// "DC000000_1B000000..." to bytes; blanks or underscores may stand between bytes, not inside.
std::optional<std::string> parseHexBytes(std::string_view hex);

// Decimal or 0x hex, the whole string; nullopt if anything else is there or it does not fit.
std::optional<uint64_t> parseNumber(std::string_view text);

}  // namespace standin
