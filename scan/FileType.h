// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a file type brings to the scan: its names, its patterns, and the scanners to build for it,
// each under its key. Every format file defines its own; FileTypeTable lists them.

#include <memory>
#include <span>

#include "scan/Scanner.h"
#include "scan/SignatureTable.h"

namespace ornavel {

enum class ECategory { Photo, Audio, Video };

using CScannerFactory = std::unique_ptr<CScanner> (*)();

template <typename Scanner>
std::unique_ptr<CScanner> MakeScanner() {
  return std::make_unique<Scanner>();
}

// A scanner to build and the key it is looked up under.
struct SRegistration {
  CScannerFactory Create;
  SSignature Key;
};

struct SFileType {
  ECategory Category;
  const char* DisplayName;  // the name on the file-type page and in a stored selection
  const char* LogLabel;     // appended to the activity log when the type's scanners are built
  std::span<const SRegistration> Registrations;  // in the order they are tried
  std::span<const SSignature> Patterns;          // appended to the signature table, in order
  std::span<const char* const> Extensions;       // lower case; the volume scans accept both cases
  // Files inside a found one are not looked for: the scan resumes near its end.
  bool SkipsItsLength = false;
};

}  // namespace ornavel
