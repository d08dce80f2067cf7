#pragma once
// File names as volumes store them (UTF-16) turned into the tree's UTF-8.

#include <string>

namespace ornavel {

// An unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);

}  // namespace ornavel
