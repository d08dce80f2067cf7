// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <span>

#include "cli/Commands.h"
#include "cli/JsonListing.h"
#include "pages/DriveList.h"
#include "platform/DriveEnumeration.h"

namespace ornavel {
namespace {

// Prints the rows of one kind under their title as a table with aligned columns.
void PrintTable(std::vector<CDriveRow> rows, ERowKind kind, const char* title,
                std::span<const std::string_view> columnTitles, const char* noneMessage) {
  // The title comes before the rows are looked at, so noneMessage too stands under it. The rows
  // are the function's own copy: escaping them here leaves the caller's texts raw, and a second
  // table made from the same rows does not escape them twice.
  std::printf("%s\n", title);
  // Labels and models come from the drives themselves.
  for (CDriveRow& row : rows)
    for (std::string& column : row.Columns)
      column = EscapedName(column);
  // Measured after the escaping, which can lengthen a text, and starting from the headings, so a
  // column is at least as wide as its title.
  std::vector<size_t> widths;
  for (std::string_view columnTitle : columnTitles)
    widths.push_back(columnTitle.size());
  bool any = false;
  for (const CDriveRow& row : rows) {
    if (row.Kind != kind) continue;
    any = true;
    for (size_t i = 0; i < row.Columns.size() && i < widths.size(); ++i)
      widths[i] = std::max(widths[i], row.Columns[i].size());
  }
  if (!any) {
    std::printf("  %s\n", noneMessage);
    return;
  }
  // Prints the heading and the rows alike; cell(i) gives the text of column i. Each text was
  // measured into widths, so the subtraction below cannot wrap around: in a column 8 wide, "sda"
  // gets 8 - 3 + 1 = 6 blanks, and the blank before the next cell makes the gap.
  auto printLine = [&](auto cell) {
    std::string line = " ";
    for (size_t i = 0; i < widths.size(); ++i) {
      std::string_view text = cell(i);
      line += ' ';
      line += text;
      // The last column is not padded, so lines carry no trailing blanks.
      if (i + 1 < widths.size()) line.append(widths[i] - text.size() + 1, ' ');
    }
    std::printf("%s\n", line.c_str());
  };
  printLine([&](size_t i) { return columnTitles[i]; });
  for (const CDriveRow& row : rows) {
    if (row.Kind != kind) continue;
    printLine([&](size_t i) {
      return i < row.Columns.size() ? std::string_view(row.Columns[i]) : std::string_view();
    });
  }
}

// One object per drive and per volume, as the mode lists them; sizes in bytes.
void PrintJson(ERecoveryMode mode, const CDriveInventory& inventory) {
  if (ShowsPhysicalDrives(mode))
    for (const CPhysicalDrives& drive : inventory.Drives) {
      nlohmann::json row;
      row["kind"] = "drive";
      AddText(row, "path", drive.DriveNumber);
      AddText(row, "model", drive.Model);
      // A placeholder for a missing serial number is not passed on as if it were one: the key is
      // left out, as label and file_system are below.
      if (drive.SerialNumber != kNoSerialNumber) AddText(row, "serial", drive.SerialNumber);
      row["size"] = drive.SizeBytes;
      AddText(row, "interface", drive.InterfaceType);
      PrintJsonLine(row);
    }
  for (const CVolumeInfo& volume : inventory.Volumes) {
    nlohmann::json row;
    row["kind"] = "volume";
    AddText(row, "path", volume.DriveText);
    if (volume.VolumeName != kNoVolumeName) AddText(row, "label", volume.VolumeName);
    if (!volume.FileSystem.empty()) row["file_system"] = volume.FileSystem;
    row["size"] = volume.SizeBytes;
    PrintJsonLine(row);
  }
}

}  // namespace

int RunDrivesCommand(ERecoveryMode mode, EFormat format, CActivityLog& log) {
  std::optional<CDriveInventory> inventory = EnumerateDrives();
  if (!inventory) {
    std::fprintf(stderr, "Cannot list the drives: udev is not available.\n");
    return 1;
  }
  // Notes go to stderr, so that stdout holds nothing but the listing and a script can parse it.
  if (geteuid() != 0)
    std::fprintf(stderr,
                 "Not running as root: serial numbers and file systems are as udev last saw "
                 "them.\n");

  std::vector<CDriveRow> rows = DriveRows(mode, inventory->Drives, inventory->Volumes);
  if (format == EFormat::Json) {
    PrintJson(mode, *inventory);
  } else if (ShowsPhysicalDrives(mode)) {
    PrintTable(rows, ERowKind::Physical, kPhysicalDrivesTitle, kPhysicalColumnTitles,
               "No physical drives found.");
    std::printf("\n");
  }
  // Volumes are listed in every mode, physical drives only where the mode shows them; PrintJson
  // has already written both kinds for the JSON format.
  if (format == EFormat::Text)
    PrintTable(rows, ERowKind::Logical, kLogicalDrivesTitle, kLogicalColumnTitles,
               "No volumes found.");

  std::time_t seconds = std::time(nullptr);
  std::tm now{};
  localtime_r(&seconds, &now);
  // Logged in either format, from the inventory itself and not from the escaped table texts.
  LogDriveLists(log, mode, inventory->Drives, inventory->Volumes, now);
  return 0;
}

}  // namespace ornavel
