// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drive page: the physical drives (Recover Advanced) and the volumes, refreshed when a device
// comes or goes; Open Disk Image and Create Disk Image.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fs/FileSystemTable.h"
#include "gui/Skin.h"
#include "gui/UdisksDrives.h"
#include "gui/Wizard.h"
#include "pages/DriveList.h"

class QTreeWidget;
class QSocketNotifier;
class QTimer;

namespace ornavel {

class CDeviceMonitor;

class CDrivePage : public CSkinPage {
  Q_OBJECT
 public:
  CDrivePage(CWizard& wizard, ERecoveryMode mode, QWidget* parent = nullptr);
  ~CDrivePage() override;

  // Lists the drives again (the splash shows meanwhile) and logs them.
  void Refresh();
  // Next with the selected row's drive.
  void Next();
  // Opens an image file for the scan, as the Open Disk Image button does after its file dialog.
  void OpenDiskImage(const QString& path);
  QTreeWidget* List() const { return Rows; }

 protected:
  void reject() override;

 private:
  void SelectionChanged();
  // A device came or went: the list is cleared and built again a second later.
  void DevicesChanged();
  // Remembers the selected row's drive before the list is cleared, and selects it again (by its
  // kind and path) once the list is built anew.
  void KeepSelection();
  void SelectKept();
  const CDriveRow* SelectedRow() const;
  // Create Disk Image: the file dialog, then the copy of the selected drive.
  void CreateDiskImageOfSelection();
  // Runs the file-type page on the recovery's source; then closes or shows this page again.
  void RunFileTypes(const std::string& driveText);
  void ShowOpenFailure(const std::string& source, const char* what);
  // Why the volume did not open with a file system's reader.
  void ShowVolumeFailure(const std::string& drive, const SOpenResult& opened);
  // The user may not open drive: offers to open it through the privileged helper and keeps the
  // descriptor in the recovery; false when declined or refused (the user has been told why).
  bool ReadThroughHelper(const std::string& drive);
  // The same through udisks2, for a drive it listed: polkit asks, no question of ours.
  bool ReadThroughUdisks(const std::string& drive);
  // Whether drive can be read: the user may open it, the recovery holds a descriptor for it, or
  // one is had through udisks2 or the helper now (the user has been told why not).
  bool MayRead(const std::string& drive);
  // For a whole disk or disk image (what: "disk", "image"): the partitions to read into the
  // recovery, asked when several hold a file system of ours (all of them or one); true also when
  // the source is a volume or has none to read, false when the choice was cancelled or none of
  // the chosen partitions opens (the user has been told why).
  bool ChoosePartitions(const std::string& source, const char* what);

  CWizard& Wizard;
  ERecoveryMode Mode;
  std::vector<CDriveRow> DriveRows_;
  QTreeWidget* Rows;
  QPushButton* NextButton;
  QPushButton* CreateImage;
  std::unique_ptr<CDeviceMonitor> Monitor;
  QSocketNotifier* Notifier = nullptr;
  QTimer* RefreshTimer;
  CUdisksDrives* Udisks;
  // The block devices of the list when udisksd gave it; empty when libudev did.
  std::map<std::string, SUdisksBlock> UdisksBlocks;
  struct SKeptRow {
    ERowKind Kind;
    std::string DriveText;
  };
  std::optional<SKeptRow> Kept;
};

}  // namespace ornavel
