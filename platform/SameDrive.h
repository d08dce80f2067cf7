#pragma once

#include <filesystem>
#include <string>

namespace ornavel {

// True when the folder lies on the source device or on another partition of the same disk, so
// saving there could overwrite what is being recovered. An image file is never a drive. A folder
// that does not exist yet is judged by its nearest existing parent, so the check can (and must)
// come before the folder is created.
bool IsOnSourceDrive(const std::filesystem::path& folder, const std::string& sourcePath);

// The file behind a loop device (or one of its partitions), as the kernel names it; empty for
// any other path. Writing that file would write the source.
std::filesystem::path LoopBackingFile(const std::string& devicePath);

}  // namespace ornavel
