// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the drive page shows and logs: the physical drives (exhaustive scans only) and the volumes;
// the other modes also show the drives that hold partitions, whose partitions are read together.

#include <array>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "log/ActivityLog.h"
#include "platform/DriveEnumeration.h"
#include "tree/RecoveryMode.h"

namespace ornavel {

inline constexpr const char* kDrivePageTitle = "Drive Selection Page";
inline constexpr const char* kPhysicalDrivesTitle = "Physical Drives";
inline constexpr const char* kLogicalDrivesTitle = "Logical Drives";
inline constexpr const char* kWholeDisksTitle = "Whole Disks";
inline constexpr std::array<std::string_view, 5> kPhysicalColumnTitles = {
    "Drive", "Model", "Serial Number", "Size", "Interface"};
inline constexpr std::array<std::string_view, 4> kLogicalColumnTitles = {"Drive", "Volume Name",
                                                                         "File System", "Size"};

// Modes 2 and up read whole drives, so they list the physical drives before the volumes.
bool ShowsPhysicalDrives(ERecoveryMode mode);

enum class ERowKind { Header, Physical, Logical };

struct CDriveRow {
  ERowKind Kind = ERowKind::Header;
  std::string DriveText;  // the device the row selects; empty on header rows
  // Header rows hold their title; the others kPhysicalColumnTitles or kLogicalColumnTitles
  // values (a whole disk in the volume modes fills the latter), "-" standing in for empty ones.
  std::vector<std::string> Columns;
};

// The model name the system knows, else "Removable disk /dev/sdb" or "Disk /dev/sda".
std::string PhysicalDriveLabel(const CPhysicalDrives& drive);

// The rows in page order: "Physical Drives" and its drives when the mode shows them, then
// "Logical Drives" and the volumes.
std::vector<CDriveRow> DriveRows(ERecoveryMode mode, const std::vector<CPhysicalDrives>& drives,
                                 const std::vector<CVolumeInfo>& volumes);

// Log texts, stamped with the given local time.
std::string PhysicalDriveLine(const CPhysicalDrives& drive, const std::tm& now);
std::string VolumeLine(const CVolumeInfo& volume, const std::tm& now);
std::string DriveSelectedLine(const std::string& driveText, const std::tm& now);
// Everything the page logs when it fills its lists, headers included.
std::string DriveListsLogText(ERecoveryMode mode, const std::vector<CPhysicalDrives>& drives,
                              const std::vector<CVolumeInfo>& volumes, const std::tm& now);

// Appends DriveListsLogText to the activity log.
void LogDriveLists(CActivityLog& log, ERecoveryMode mode,
                   const std::vector<CPhysicalDrives>& drives,
                   const std::vector<CVolumeInfo>& volumes, const std::tm& now);

}  // namespace ornavel
