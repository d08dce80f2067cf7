// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/TypeInfo.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "scan/FileTypeTable.h"
#include "scan/TypeChoice.h"

namespace ornavel {
namespace {

// Looks up what the pages say about a file type and how an item is previewed. DescribeTypeItem
// tries the fixed tree texts first, then finds the type by display name in FileTypeTable and takes
// its sentence from kWhat, with the first extension as the key that joins the two. PreviewKindFor
// starts from an item's name instead and decides by extension, with its own lists ahead of the
// table. A type added to the table therefore needs a row in kWhat to get a description, while its
// preview follows from its category.
std::string Upper(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper;
}

// What each type is, by its first extension.
constexpr std::array<std::pair<std::string_view, std::string_view>, 38> kWhat = {{
    {"BMP", "Windows bitmap pictures, uncompressed or RLE."},
    {"PNG", "Portable Network Graphics pictures, lossless, often screenshots and edits."},
    {"GIF", "GIF pictures and animations."},
    {"JPG", "JPEG photos as cameras, phones and editors save them, with their EXIF data."},
    {"TIF", "TIFF pictures, from scanners and photo editors."},
    {"CRW", "Canon camera RAW files of older EOS and PowerShot models."},
    {"CR2", "Canon camera RAW files (EOS models up to 2018)."},
    {"SRF", "Sony camera RAW files of early DSC models."},
    {"SR2", "Sony camera RAW files of early DSC-R models."},
    {"NEF", "Nikon camera RAW files."},
    {"NRW", "Nikon Coolpix camera RAW files."},
    {"ORF", "Olympus camera RAW files."},
    {"ARW", "Sony Alpha camera RAW files."},
    {"MRW", "Konica Minolta camera RAW files."},
    {"RAF", "Fujifilm camera RAW files."},
    {"3FR", "Hasselblad camera RAW files."},
    {"DCR", "Kodak camera RAW files."},
    {"KDC", "Kodak compact camera RAW files."},
    {"K25", "Kodak DC25 camera RAW files."},
    {"RAW", "Panasonic and Leica camera RAW files."},
    {"DNG", "Adobe Digital Negative RAW files, from many cameras and phones."},
    {"PEF", "Pentax camera RAW files."},
    {"PSD", "Adobe Photoshop documents."},
    {"X3F", "Sigma camera RAW files."},
    {"MP3", "MP3 music, with its ID3 tags."},
    {"MID", "MIDI music."},
    {"WAV", "WAVE sound recordings."},
    {"AIF", "AIFF sound recordings (Apple)."},
    {"M4A", "AAC music bought or ripped with iTunes and phones."},
    {"M4B", "AAC audio books."},
    {"RA", "RealAudio and RealMedia files."},
    {"AMR", "AMR voice recordings from phones."},
    {"MPG", "MPEG-1 and MPEG-2 videos."},
    {"MOV", "QuickTime videos, as many cameras record them."},
    {"AVI", "AVI videos."},
    {"3GP", "3GPP videos from phones."},
    {"MP4", "MPEG-4 videos from cameras and phones."},
    {"M4V", "MPEG-4 videos from iTunes."},
}};

// "JPG, JPEG" gives "JPG". Without a comma, find returns npos and substr keeps the whole name. The
// result is a view into the argument, so it must not outlive that text.
std::string_view FirstExtension(std::string_view displayName) {
  return displayName.substr(0, displayName.find(','));
}

}  // namespace

STypeDescription DescribeTypeItem(std::string_view itemText) {
  // One side is a string_view, so this compares the characters and not the pointers. The match is
  // exact, including case.
  if (itemText == kFileTypesRoot)
    return {"File Types Supported",
            "<b>Photos, music and videos</b><br>Ornavel recognises 38 types of files: "
            "photos (camera RAW included), audio and video.<br><br>Check the types you want "
            "to find. <b>Fewer types</b> make the scan list only what you need."};
  if (itemText == "Photo")
    return {"Photo File Types",
            "<b>Photos and pictures</b><br>JPEG, PNG, GIF, BMP, TIFF, Photoshop documents and "
            "the RAW files of Canon, Nikon, Sony, Olympus, Fujifilm, Pentax, Kodak, Panasonic, "
            "Hasselblad, Minolta and Sigma cameras.<br><br>A camera RAW file's <b>embedded "
            "preview</b> is listed as an item of its own."};
  if (itemText == "Audio")
    return {"Audio File Types",
            "<b>Music and recordings</b><br>MP3, WAV, AIFF, MIDI, M4A, M4B, AMR and "
            "RealAudio files."};
  if (itemText == "Video")
    return {"Video File Types",
            "<b>Videos</b><br>MP4, MOV, M4V, 3GP, AVI, MPEG and RealMedia files."};
  if (itemText == kOtherFilesName)
    return {kOtherFilesName,
            "<b>Every other file</b><br>Documents, archives, FLAC and other music, files "
            "without an extension: every file of another type that the file system still "
            "describes.<br><br>Listed in a folder per <b>extension</b>, and those "
            "without one under <b>No extension</b>."};
  // Reached only by texts that are neither the root, a category nor the other-files item.
  for (const SFileType* type : FileTypeTable()) {
    if (itemText != type->DisplayName) continue;
    const std::string_view first = FirstExtension(type->DisplayName);
    // The comparison is case-sensitive, so a key in kWhat must be spelled exactly like the start
    // of the display name. A type without a row falls through and ends with the empty description.
    for (const auto& [extension, what] : kWhat)
      if (extension == first)
        return {type->DisplayName, "<b>" + std::string(type->DisplayName) + "</b><br>" +
                                       std::string(what) + "<br><br>Found as <b>" +
                                       std::string(first) + "</b> files."};
  }
  // Title and Html are both empty here, which is how a caller can tell an unknown text.
  return {};
}

EPreviewKind PreviewKindFor(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return EPreviewKind::None;
  // Only the last dot counts, so "a.tar.jpg" is judged as JPG. After a trailing dot, substr starts
  // at the end of the name and validly gives an empty extension.
  const std::string extension = Upper(name.substr(dot + 1));
  // Tested ahead of the table, where a match outside the photo category would make these Media.
  if (extension == "RA" || extension == "RM") return EPreviewKind::None;
  // These must also come before the table: a photo type found there is reported as CameraRaw,
  // which would send an ordinary picture to the embedded-preview path.
  for (std::string_view image : {"JPG", "JPEG", "PNG", "GIF", "BMP", "TIF", "TIFF", "PSD"})
    if (extension == image) return EPreviewKind::Image;
  for (const SFileType* type : FileTypeTable()) {
    for (const char* typeExtension : type->Extensions) {
      // The table's extension is folded too, so its case there does not matter. The first row that
      // lists the extension decides.
      if (Upper(typeExtension) != extension) continue;
      return type->Category == ECategory::Photo ? EPreviewKind::CameraRaw : EPreviewKind::Media;
    }
  }
  return EPreviewKind::None;
}

}  // namespace ornavel
