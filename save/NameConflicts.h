// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Name conflicts while file-system items are recreated at the destination: the automatic renames
// and the rules of the rename dialog CInputName.

#include <cstdint>
#include <string>
#include <string_view>

namespace ornavel {

// Output names hold at most this many characters (the name buffer's 256 with its terminator).
inline constexpr size_t kMaxItemNameChars = 255;
inline constexpr size_t kMaxTypedNameChars = 40;

inline bool IsNameExistsCode(uint32_t code) {
  return code == 80 || code == 183;
}
inline bool IsPathTooLongCode(uint32_t code) {
  return code == 3 || code == 206;
}

// The automatic renames, from the name's first ".": "a.b.jpg" with id 77 → "a_77.b.jpg" when the
// name exists, "77.b.jpg" when the path is too long. A name without "." is all extension.
std::string RenameExisting(const std::string& name, uint32_t fsId);
std::string RenameTooLong(const std::string& name, uint32_t fsId);

// Cuts a UTF-8 name to at most count characters, never inside a character.
std::string CutToChars(const std::string& name, size_t count);

// The rename dialog's texts and rules; the front end shows it, these decide what it does.
struct CInputName {
  static constexpr const char* kCaption = "File Rename";
  static constexpr const char* kExistingLabel = "Existing Name :";
  static constexpr const char* kNewLabel = "New Name :";
  static constexpr const char* kSpecialCharacters =
      "A file/ folder cannot contain following special characters:\n\\/ : * ? \" < > | ";
  // The bold label for the conflict's error code.
  static const char* LabelFor(uint32_t errorCode);
  // Whether a typed text may be renamed to: not empty and its last character allowed (the
  // dialog removes a forbidden last character as soon as it is typed).
  static bool LastCharacterForbidden(std::string_view typed);
  static bool CanRename(std::string_view typed);
  // The name Rename gives: the typed text (at most 40 characters) and, when the old name has a
  // ".", "." and the old name's extension after its last ".".
  static std::string RenamedTo(std::string_view typed, const std::string& oldName);
};

}  // namespace ornavel
