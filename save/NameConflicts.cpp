// SPDX-License-Identifier: GPL-3.0-or-later
#include "save/NameConflicts.h"

namespace ornavel {

std::string CutToChars(const std::string& name, size_t count) {
  size_t chars = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so only first bytes are counted.
    if ((static_cast<uint8_t>(name[i]) & 0xC0) == 0x80) continue;
    // Cuts at the first byte of the character after the last allowed one: "né1" with count 2 keeps
    // three bytes, "né".
    if (chars++ == count) return name.substr(0, i);
  }
  return name;
}

// Without a "." the id comes first: "README" with id 77 becomes "_77README". A second conflict
// adds the id again, giving "a_77_77.jpg".
std::string RenameExisting(const std::string& name, uint32_t fsId) {
  const size_t dot = name.find('.');
  const std::string stem = dot == std::string::npos ? std::string() : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? name : name.substr(dot);
  return CutToChars(stem + "_" + std::to_string(fsId) + extension, kMaxItemNameChars);
}

// Applied again with the same id it changes nothing ("77.jpg" stays "77.jpg"), which
// CreateOutputEntry checks for to stop retrying.
std::string RenameTooLong(const std::string& name, uint32_t fsId) {
  const size_t dot = name.find('.');
  const std::string extension = dot == std::string::npos ? name : name.substr(dot);
  return CutToChars(std::to_string(fsId) + extension, kMaxItemNameChars);
}

const char* CInputName::LabelFor(uint32_t errorCode) {
  return IsPathTooLongCode(errorCode) ? "name too long to save, please enter new name."
                                      : "name already exists, please enter new name.";
}

bool CInputName::LastCharacterForbidden(std::string_view typed) {
  if (typed.empty()) return false;
  constexpr std::string_view kForbidden = " \"*/:<>?\\|";
  return kForbidden.find(typed.back()) != std::string_view::npos;
}

bool CInputName::CanRename(std::string_view typed) {
  return !typed.empty() && !LastCharacterForbidden(typed);
}

// The 40-character limit covers only the typed part. Typing "c" for "a.b.jpg" gives "c.jpg"; a
// typed extension stays, so "c.jpg" gives "c.jpg.jpg".
std::string CInputName::RenamedTo(std::string_view typed, const std::string& oldName) {
  std::string name = CutToChars(std::string(typed), kMaxTypedNameChars);
  const size_t dot = oldName.rfind('.');
  if (dot != std::string::npos) name += oldName.substr(dot);
  return name;
}

}  // namespace ornavel
