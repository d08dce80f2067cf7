#pragma once

#include <filesystem>
#include <string>

namespace ornavel {

// True when the folder lies on the source device or on another partition of the same disk, so
// saving there could overwrite what is being recovered. An image file is never a drive.
bool IsOnSourceDrive(const std::filesystem::path& folder, const std::string& sourcePath);

}  // namespace ornavel
