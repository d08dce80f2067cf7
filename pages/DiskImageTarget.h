#pragma once
// Where a disk image may be written: never over the drive it copies.

#include <filesystem>
#include <string>

namespace ornavel {

// Why an image of source cannot be written to image, or empty when it can: the file is the
// source itself, or it lies on the drive being copied (writing there would overwrite the sectors
// still to be read).
std::string ImageTargetRefusal(const std::filesystem::path& image, const std::string& source);

}  // namespace ornavel
