/*
 * Converts between raw bytes and the printable notation used in scripts and transcripts, and
 * parses hex byte lists and unsigned numbers. The parsers are strict: malformed input yields no
 * value instead of a partial one. What quoted() writes, parseQuoted() reads back to the same
 * bytes.
 */
#include "text.h"

#include <cstdio>

namespace standin {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string escapeBytes(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    // Plain char may be signed, and a byte such as 0xE9 would then reach the %02X below as a
    // negative int and print as FFFFFFE9.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        if (byte >= 0x20 && byte < 0x7F) {
          out += c;
        } else {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", byte);
          out += hex;
        }
    }
  }
  return out;
}

std::string quoted(std::string_view bytes) {
  return "\"" + escapeBytes(bytes) + "\"";
}

// On success pos moves just past the closing quote; on failure it is unchanged and error says why.
std::optional<std::string> parseQuoted(std::string_view text, size_t& pos, std::string& error) {
  if (pos >= text.size() || text[pos] != '"') {
    error = "a quoted string must begin with \"";
    return std::nullopt;
  }
  std::string out;
  for (size_t i = pos + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      pos = i + 1;
      return out;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash as the last character leaves the loop and is reported as a missing closing
    // quote.
    if (++i == text.size()) break;
    switch (text[i]) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case '0':
        out += '\0';
        break;
      case 'x': {
        // A digit beyond the end counts as invalid. Exactly two are read, so \x412 is the byte 65
        // followed by the character 2.
        const int high = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
          error = "\\x takes two hex digits";
          return std::nullopt;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        error = std::string("unknown escape \\") + text[i];
        return std::nullopt;
    }
  }
  error = "the quoted string has no closing \"";
  return std::nullopt;
}

std::optional<std::string> parseHexBytes(std::string_view hex) {
  std::string out;
  // Holds the first digit of a pair, or -1 between bytes. "01_ff" gives the bytes 1 and 255, while
  // "0_1" is refused.
  int high = -1;
  for (const char c : hex) {
    if (c == '_' || c == ' ' || c == '\t') {
      if (high >= 0) return std::nullopt;  // a blank may not split a byte
      continue;
    }
    const int digit = hexDigit(c);
    if (digit < 0) return std::nullopt;
    if (high < 0) {
      high = digit;
    } else {
      out += static_cast<char>(high * 16 + digit);
      high = -1;
    }
  }
  // A digit is left without its partner.
  if (high >= 0) return std::nullopt;
  return out;
}

std::optional<uint64_t> parseNumber(std::string_view text) {
  int base = 10;
  // A bare "0x" stays decimal and then fails at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    const int digit = hexDigit(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    // Tests before multiplying, because the product itself could wrap. 18446744073709551615 is
    // accepted and the next number up is refused.
    if (value > (UINT64_MAX - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) {
      return std::nullopt;
    }
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  return value;
}

}  // namespace standin
