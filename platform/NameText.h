// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// File names as volumes store them (UTF-16) turned into the tree's UTF-8, and names shown where
// their bytes could act: on a terminal and in the log.

#include <string>
#include <string_view>

namespace ornavel {

// An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);

// A name from a disk, a session or the system as text to print or log. A name may hold any byte:
// ESC, BEL or a C1 character would steer the terminal (clear it, set its title), a line break
// would start a forged line of the log. Every control character (C0 including tab and line
// breaks, DEL, C1), each character that reorders or breaks lines when shown (U+2028, U+2029, the
// bidirectional overrides and isolates) and each byte that is not UTF-8 becomes a visible escape:
// \x1b for an ASCII control or a byte that is not UTF-8, \u009b for any other character. Other
// names come back unchanged.
std::string EscapedName(std::string_view name);

// The same for a message that may hold such names, its own line breaks and tabs kept.
std::string EscapedText(std::string_view text);

}  // namespace ornavel
