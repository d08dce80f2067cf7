// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the file-type and results pages say about a type: the description panel's texts, and how
// a found item of a type is previewed.

#include <cstdint>
#include <string>
#include <string_view>

namespace ornavel {

inline constexpr const char* kFileTypesRoot = "File Types";

struct STypeDescription {
  std::string Title;
  std::string Html;  // a short text with bold runs and line breaks
};

// The panel's text for the tree item with this text: the root "File Types", a category ("Photo",
// "Audio", "Video") or a type's display name ("JPG, JPEG"). An unknown text gets an empty one.
STypeDescription DescribeTypeItem(std::string_view itemText);

enum class EPreviewKind {
  Image,      // read by the toolkit's image readers
  CameraRaw,  // its embedded preview is shown
  Media,      // audio or video, played
  None,       // "Preview is not available for this file type"
};

// Items larger than this get "File size is too large to preview."
inline constexpr uint64_t kPreviewSizeLimit = 104'857'600;

// By the text after the name's last ".", without regard to case.
EPreviewKind PreviewKindFor(std::string_view name);

}  // namespace ornavel
