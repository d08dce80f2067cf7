// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/Destination.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>

#include "platform/SourceGuard.h"

namespace ornavel {

std::string RemoveDoubledSeparators(const std::string& typed, bool& removed) {
  removed = false;
  std::string out;
  out.reserve(typed.size());
  for (size_t i = 0; i < typed.size(); ++i) {
    if (typed[i] == '/' && i + 1 < typed.size() && typed[i + 1] == '/') {
      removed = true;
      ++i;
      continue;
    }
    out += typed[i];
  }
  return out;
}

std::string WithFinalSeparator(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

size_t PathChars(const std::string& path) {
  size_t chars = 0;
  for (const char c : path)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
  return chars;
}

std::optional<uint64_t> DestinationFreeBytes(const std::string& folder) {
  struct statvfs fsStat {};
  if (folder.empty() || statvfs(folder.c_str(), &fsStat) != 0) return std::nullopt;
  return static_cast<uint64_t>(fsStat.f_bavail) * fsStat.f_frsize;
}

std::string MountPointOf(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path at = fs::weakly_canonical(folder, ec);
  struct stat here {};
  if (ec || stat(at.c_str(), &here) != 0) return folder;
  // Up the tree while the parent is on the same device: the last one is the mount point.
  while (at.has_relative_path()) {
    const fs::path parent = at.parent_path();
    struct stat above {};
    if (stat(parent.c_str(), &above) != 0 || above.st_dev != here.st_dev) break;
    at = parent;
  }
  return at.string();
}

SDestinationFacts ProbeDestination(const std::string& pathWithSeparator,
                                   const std::string& sourceName) {
  SDestinationFacts facts;
  facts.Path = pathWithSeparator;
  facts.FreeBytes = DestinationFreeBytes(pathWithSeparator);
  facts.OnSourceDrive = CSourceGuard(sourceName).IsOnSource(pathWithSeparator);
  return facts;
}

EDestinationProblem CheckDestination(const SDestinationFacts& facts, uint64_t bytesSelected) {
  if (facts.FreeBytes.value_or(0) < bytesSelected) return EDestinationProblem::NotEnoughSpace;
  if (facts.OnSourceDrive) return EDestinationProblem::SameDrive;
  if (PathChars(facts.Path) > kMaxDestinationChars) return EDestinationProblem::PathTooLong;
  return EDestinationProblem::None;
}

const char* DestinationMessage(EDestinationProblem problem) {
  switch (problem) {
    case EDestinationProblem::NotEnoughSpace:
      return kNotEnoughFreeSpace;
    case EDestinationProblem::SameDrive:
      return kSameDrive;
    case EDestinationProblem::PathTooLong:
      return kPathTooLong;
    case EDestinationProblem::None:
      break;
  }
  return "";
}

int PieSliceDegrees(uint64_t freeBytes, uint64_t bytesSelected) {
  if (freeBytes == 0 || bytesSelected > freeBytes) return 0;
  return static_cast<int>(static_cast<double>(freeBytes - bytesSelected) /
                          static_cast<double>(freeBytes) * 360.0);
}

}  // namespace ornavel
