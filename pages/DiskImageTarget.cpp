#include "pages/DiskImageTarget.h"

#include "platform/SameDrive.h"

namespace ornavel {

std::string ImageTargetRefusal(const std::filesystem::path& image, const std::string& source) {
  std::error_code ec;
  const std::filesystem::path backing = LoopBackingFile(source);
  if (std::filesystem::equivalent(image, source, ec) ||
      (!backing.empty() && std::filesystem::equivalent(image, backing, ec)))
    return "The image file " + image.string() + " is the drive being copied; choose another file.";
  const std::filesystem::path folder = image.has_parent_path() ? image.parent_path() : ".";
  if (IsOnSourceDrive(folder, source))
    return "The image file " + image.string() +
           " would be on the drive being copied; choose a folder on another drive.";
  return {};
}

}  // namespace ornavel
