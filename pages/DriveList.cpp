// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/DriveList.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>

#include "fs/FileSystemTable.h"
#include "log/ActivityLog.h"
#include "platform/NameText.h"

namespace ornavel {
namespace {

constexpr const char* kPhysicalHeader =
    "Date\t\tTime\t\tDrive No.\tSerialnumber\tMediaType\tSize\n";
constexpr const char* kLogicalHeader =
    "\nDate\t\tTime\t\tDrive No.\tVolume Name\tFile System\tSize\n";

// "07- 3-2014\t09:05:00": day, space-padded month and full year, then the time.
std::string Stamp(const std::tm& now) {
  return FormatText("%02d-%2d-%02d\t%02d:%02d:%02d", now.tm_mday, now.tm_mon + 1,
                    now.tm_year + 1900, now.tm_hour, now.tm_min, now.tm_sec);
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
  return it != text.end();
}

std::string Shown(const std::string& value) {
  return value.empty() ? "-" : value;
}

}  // namespace

bool ShowsPhysicalDrives(ERecoveryMode mode) {
  return mode == ERecoveryMode::Advanced;
}

std::string PhysicalDriveLabel(const CPhysicalDrives& drive) {
  if (!drive.Model.empty()) return drive.Model;
  const char* kind =
      ContainsIgnoringCase(drive.MediaType, "removable media") ? "Removable disk " : "Disk ";
  return kind + drive.DriveNumber;
}

std::vector<CDriveRow> DriveRows(ERecoveryMode mode, const std::vector<CPhysicalDrives>& drives,
                                 const std::vector<CVolumeInfo>& volumes) {
  std::vector<CDriveRow> rows;
  if (ShowsPhysicalDrives(mode)) {
    rows.push_back({ERowKind::Header, {}, {kPhysicalDrivesTitle}});
    for (const CPhysicalDrives& drive : drives)
      rows.push_back({ERowKind::Physical,
                      drive.DriveNumber,
                      {PhysicalDriveLabel(drive), Shown(drive.Model), Shown(drive.SerialNumber),
                       Shown(drive.Size), Shown(drive.InterfaceType)}});
  }
  rows.push_back({ERowKind::Header, {}, {kLogicalDrivesTitle}});
  for (const CVolumeInfo& volume : volumes)
    rows.push_back({ERowKind::Logical,
                    volume.DriveText,
                    {Shown(volume.DriveText), Shown(volume.VolumeName),
                     Shown(ShownFileSystemName(volume.FileSystem)), Shown(volume.Size)}});
  if (ShowsPhysicalDrives(mode)) return rows;
  // In the volume's columns: the drive, what it is, its partitions, its size.
  std::vector<CDriveRow> disks;
  for (const CPhysicalDrives& drive : drives)
    if (!drive.Partitions.empty() && drive.Partitions != "0")
      disks.push_back(
          {ERowKind::Physical,
           drive.DriveNumber,
           {drive.DriveNumber, drive.Model.empty() ? "Whole disk" : "Whole disk: " + drive.Model,
            drive.Partitions + (drive.Partitions == "1" ? " partition" : " partitions"),
            Shown(drive.Size)}});
  if (disks.empty()) return rows;
  rows.push_back({ERowKind::Header, {}, {kWholeDisksTitle}});
  rows.insert(rows.end(), disks.begin(), disks.end());
  return rows;
}

std::string PhysicalDriveLine(const CPhysicalDrives& drive, const std::tm& now) {
  return FormatText("%s\tDrive %s\t  %s\t%s\t\t%s\n", Stamp(now).c_str(),
                    EscapedName(drive.DriveNumber).c_str(), EscapedName(drive.SerialNumber).c_str(),
                    EscapedName(drive.MediaType).c_str(), drive.Size.c_str());
}

std::string VolumeLine(const CVolumeInfo& volume, const std::tm& now) {
  // Labels and serials come from the drives themselves: one record per line whatever they hold.
  return FormatText("%s\tDrive %s\t%s\t%s\t\t%s\n", Stamp(now).c_str(),
                    EscapedName(volume.DriveText).c_str(), EscapedName(volume.VolumeName).c_str(),
                    EscapedName(ShownFileSystemName(volume.FileSystem)).c_str(),
                    volume.Size.c_str());
}

std::string DriveSelectedLine(const std::string& driveText, const std::tm& now) {
  return FormatText("\n\n%s\tDrive %s is selected\n\n", Stamp(now).c_str(),
                    EscapedName(driveText).c_str());
}

std::string DriveListsLogText(ERecoveryMode mode, const std::vector<CPhysicalDrives>& drives,
                              const std::vector<CVolumeInfo>& volumes, const std::tm& now) {
  std::string text;
  if (ShowsPhysicalDrives(mode)) {
    text += PageBanner(kDrivePageTitle);
    text += kPhysicalHeader;
    for (const CPhysicalDrives& drive : drives)
      text += PhysicalDriveLine(drive, now);
  }
  text += kLogicalHeader;
  for (const CVolumeInfo& volume : volumes)
    text += VolumeLine(volume, now);
  return text;
}

void LogDriveLists(CActivityLog& log, ERecoveryMode mode,
                   const std::vector<CPhysicalDrives>& drives,
                   const std::vector<CVolumeInfo>& volumes, const std::tm& now) {
  log.Append(DriveListsLogText(mode, drives, volumes, now));
}

}  // namespace ornavel
