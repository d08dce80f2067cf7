// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The save destination page without its widgets: the path field's rules, the checks Save makes
// before anything is written, and the pie chart's slice.

#include <cstdint>
#include <optional>
#include <string>

namespace ornavel {

inline constexpr const char* kDestinationPlaceholder =
    "Enter the destination location to save data...";
inline constexpr const char* kNotEnoughFreeSpace =
    "Selected destination drive does not have enough free disk space";
inline constexpr const char* kSameDrive =
    "You cannot save data to the same drive from where you are recovering.\n\nPlease select "
    "another destination location to save data";
inline constexpr const char* kPathTooLong =
    "Selected saving path is too long to proceed.\nPlease select another location to continue "
    "saving.";
// The longest destination accepted, its final separator included.
inline constexpr size_t kMaxDestinationChars = 150;

// The typed path with every pair of consecutive separators taken out; removed tells whether one
// was (such a path is not accepted as it stands).
std::string RemoveDoubledSeparators(const std::string& typed, bool& removed);

// The path with one final "/".
std::string WithFinalSeparator(std::string path);

// The length a path is judged by: characters, not bytes.
size_t PathChars(const std::string& path);

// Free bytes at the folder for an unprivileged writer; nullopt when they cannot be told (the
// page then counts them as none).
std::optional<uint64_t> DestinationFreeBytes(const std::string& folder);

// The folder the file system holding this folder is mounted on: what the pie chart is
// labelled with.
std::string MountPointOf(const std::string& folder);

enum class EDestinationProblem { None, NotEnoughSpace, SameDrive, PathTooLong };

// What the checks of Save see of a destination.
struct SDestinationFacts {
  std::string Path;  // with its final separator
  std::optional<uint64_t> FreeBytes;
  bool OnSourceDrive = false;
};

// Gathers the facts: the free space, and whether the folder lies on the recovery's source (a
// device, its parent disk; an image file never counts as a drive).
SDestinationFacts ProbeDestination(const std::string& pathWithSeparator,
                                   const std::string& sourceName);

// The checks in their order: free space (equal is enough), the same drive, the path length.
EDestinationProblem CheckDestination(const SDestinationFacts& facts, uint64_t bytesSelected);

// The box text of a problem; empty for None.
const char* DestinationMessage(EDestinationProblem problem);

// The pie's slice, in whole degrees: the share of the free space left after the selection.
// 0 when the selection does not fit or nothing is free.
int PieSliceDegrees(uint64_t freeBytes, uint64_t bytesSelected);

}  // namespace ornavel
