// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/NameText.h"

#include <cstdint>
#include <cstdio>

namespace ornavel {
namespace {

// Converts UTF-16 to UTF-8, and separately rewrites text so that characters which would act on a
// terminal or log appear as escapes. Utf16ToUtf8 settles surrogates before handing each character
// to AppendUtf8, which checks nothing itself. Escaped walks its input with DecodeUtf8 and copies
// accepted characters byte for byte. Conversion does not escape, so a converted name still has to
// pass through EscapedName before it is shown.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The length of the well-formed UTF-8 sequence at the start of text and its character; 0 when the
// first byte does not begin one (a stray continuation, an overlong form, a surrogate, past
// U+10FFFF, or cut short).
size_t DecodeUtf8(std::string_view text, char32_t& c) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  // Reads the first byte unchecked, so text must not be empty; the loop in Escaped ensures that.
  const uint8_t lead = byte(0);
  size_t length = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    c = lead;
    return 1;
  }
  // Leads C0 and C1 could only start overlong forms, and those above F4 would pass U+10FFFF, so
  // the ranges leave them out.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  // Catches overlong forms that the lead byte lets through: E0 80 AF decodes to 0x2F, below the
  // least value 0x800 for three bytes.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

// Characters a terminal or a log reader acts on instead of showing.
bool ActsWhenShown(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string Escaped(std::string_view text, bool keepLines) {
  std::string out;
  out.reserve(text.size());
  char escape[12];
  while (!text.empty()) {
    char32_t c = 0;
    const size_t length = DecodeUtf8(text, c);
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<uint8_t>(text[0]));
      out += escape;
      // Only one byte is skipped, so a valid character right after a broken sequence is still
      // recognised: E2 41 becomes "\xe2A".
      text.remove_prefix(1);
      continue;
    }
    if (!ActsWhenShown(c) || (keepLines && (c == '\n' || c == '\t'))) {
      out.append(text.substr(0, length));
    } else {
      std::snprintf(escape, sizeof escape, c < 0x80 ? "\\x%02x" : "\\u%04x",
                    static_cast<unsigned>(c));
      out += escape;
    }
    text.remove_prefix(length);
  }
  return out;
}

}  // namespace

std::string EscapedName(std::string_view name) {
  return Escaped(name, false);
}

std::string EscapedText(std::string_view text) {
  return Escaped(text, true);
}

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace ornavel
