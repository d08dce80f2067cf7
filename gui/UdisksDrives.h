// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drives as the desktop sees them: udisks2 (org.freedesktop.UDisks2) over the system bus
// lists them with their names, hints and mount points, says when one comes or goes, and opens one
// read-only through Block.OpenDevice, which polkit authorises (the desktop's own password
// question), so the wizard needs no program of its own running as root. Where udisksd is absent
// (a server, a rescue system) the drive page lists through libudev and reads through the device
// helper instead.

#include <sys/types.h>

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pages/DriveList.h"
#include "platform/DeviceGrant.h"
#include "platform/DriveEnumeration.h"

namespace ornavel {

// One block device udisksd knows: its object and its device number.
struct SUdisksBlock {
  QDBusObjectPath Object;
  dev_t Device = 0;
};

// The drive page's lists filled from udisksd, with what only it knows, by device path.
struct SUdisksInventory {
  CDriveInventory Inventory;                       // as EnumerateDrives fills it
  std::map<std::string, QString> Names;            // "SanDisk Ultra (SD card reader) — 31.9 GB"
  std::map<std::string, QStringList> MountPoints;  // where each volume is mounted
  std::map<std::string, SUdisksBlock> Blocks;
};

// Puts udisksd's names and mount points into the page's rows (DriveRows over its inventory): a
// drive's name in its first column (after "Whole disk: " in the second where the volume modes list
// whole disks), a volume's mount points after its name.
void NameDriveRows(std::vector<CDriveRow>& rows, ERecoveryMode mode,
                   const SUdisksInventory& listed);

class CUdisksDrives : public QObject {
  Q_OBJECT
 public:
  explicit CUdisksDrives(QDBusConnection bus, QObject* parent = nullptr);

  // Every drive and volume udisksd knows (ObjectManager.GetManagedObjects); nullopt with the
  // bus's reason when it does not answer.
  std::optional<SUdisksInventory> List(QString& problem);

  // Opens block read-only through Block.OpenDevice("r"); the call waits (the event loop running)
  // while polkit asks the user. The descriptor is kept only when it is the block device asked for,
  // open for reading only; otherwise nullopt and why, in words for a message.
  std::optional<CDeviceGrant> Open(const std::string& device, const SUdisksBlock& block,
                                   QString& why);

  // The name a drive is shown by, from its Drive and Block interfaces' properties: vendor and
  // model, what kind of drive it is, whether it holds the system, and its size as the desktop
  // gives sizes.
  static QString DriveName(const QVariantMap& drive, const QVariantMap& block);

 signals:
  // A drive or volume came, went or changed, or udisksd itself came or went.
  void Changed();

 private slots:
  void ObjectsChanged(const QDBusMessage& message);

 private:
  QDBusConnection Bus;
};

}  // namespace ornavel
