// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/UdisksDrives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <cctype>
#include <limits>

namespace ornavel {
namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kRoot = "/org/freedesktop/UDisks2";
constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
// The interface names serve both as the targets of calls and as the keys under which InventoryOf
// finds an object's properties.
constexpr const char* kBlock = "org.freedesktop.UDisks2.Block";
constexpr const char* kDrive = "org.freedesktop.UDisks2.Drive";
constexpr const char* kPartition = "org.freedesktop.UDisks2.Partition";
constexpr const char* kPartitionTable = "org.freedesktop.UDisks2.PartitionTable";
constexpr const char* kFilesystem = "org.freedesktop.UDisks2.Filesystem";
constexpr const char* kLoop = "org.freedesktop.UDisks2.Loop";
// A udisksd that answers nothing must not hold the page for long.
constexpr int kListTimeoutMs = 5000;

using SInterfaces = QMap<QString, QVariantMap>;
using SObjects = QMap<QDBusObjectPath, SInterfaces>;

// udisks2 gives device paths and mount points as NUL-terminated byte strings ("ay").
QString ByteString(const QVariant& value) {
  // The closing NUL has to go, or the path would equal neither the rows' device texts nor a name
  // typed without it. A missing property gives an empty string.
  QByteArray bytes = value.toByteArray();
  if (bytes.endsWith('\0')) bytes.chop(1);
  return QString::fromLocal8Bit(bytes);
}

QStringList ByteStrings(const QVariant& value) {
  QStringList texts;
  // A nested array inside a property map can arrive still packed as a QDBusArgument, which is
  // unpacked here element by element; an already converted list takes the other branch.
  if (value.canConvert<QDBusArgument>()) {
    const auto array = value.value<QDBusArgument>();
    array.beginArray();
    while (!array.atEnd()) {
      QByteArray bytes;
      array >> bytes;
      texts << ByteString(bytes);
    }
    array.endArray();
  } else {
    for (const QByteArray& bytes : value.value<QByteArrayList>())
      texts << ByteString(bytes);
  }
  return texts;
}

std::string Text(const QVariantMap& properties, const char* name) {
  // A property that is missing or only blanks comes out empty, which InventoryOf tests for.
  return properties.value(name).toString().simplified().toStdString();
}

QString SizeForDisplay(uint64_t bytes) {
  return QLocale().formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeSIFormat);
}

// What kind of drive it is, in the words the desktop uses, from the media it takes and the bus it
// hangs off.
QString DriveKind(const QVariantMap& drive) {
  // The tests run from the most telling to the vaguest: card families, stick, rotation, bus,
  // removable. Prefixes gather a family's variants, so "flash_sd" and "flash_sdhc" both count as
  // SD, while "flash_sdhc" with "flash_cf" makes two families and gives "card reader".
  QStringList media = drive.value("MediaCompatibility").toStringList();
  media << drive.value("Media").toString();
  const auto takes = [&](const char* prefix) {
    return std::any_of(media.begin(), media.end(),
                       [&](const QString& kind) { return kind.startsWith(prefix); });
  };
  const bool sd = takes("flash_sd") || takes("flash_mmc");
  const bool cf = takes("flash_cf");
  const bool ms = takes("flash_ms");
  const bool xd = takes("flash_xd") || takes("flash_sm");
  if (int(sd) + int(cf) + int(ms) + int(xd) > 1) return CUdisksDrives::tr("card reader");
  if (sd) return CUdisksDrives::tr("SD card reader");
  if (cf) return CUdisksDrives::tr("CompactFlash reader");
  if (ms) return CUdisksDrives::tr("Memory Stick reader");
  if (xd) return CUdisksDrives::tr("xD card reader");
  if (takes("thumb")) return CUdisksDrives::tr("USB stick");
  const bool usb = drive.value("ConnectionBus").toString() == "usb";
  // 0 means that nothing turns. A missing or negative rate passes both tests below, and the bus or
  // the removable flag decides instead.
  const int rotation = drive.value("RotationRate", -1).toInt();
  if (rotation == 0) return usb ? CUdisksDrives::tr("USB SSD") : CUdisksDrives::tr("SSD");
  if (rotation > 0)
    return usb ? CUdisksDrives::tr("USB hard disk") : CUdisksDrives::tr("hard disk");
  if (usb) return CUdisksDrives::tr("USB drive");
  if (drive.value("Removable").toBool()) return CUdisksDrives::tr("removable drive");
  return CUdisksDrives::tr("disk");
}

// A block device that is no drive's: a loop device by its image file, anything else by its path.
QString BlockName(const QString& device, const SInterfaces& interfaces, uint64_t bytes) {
  // A loop device whose image file is not named falls back to its device path.
  if (interfaces.contains(kLoop)) {
    const QString image = ByteString(interfaces.value(kLoop).value("BackingFile"));
    return CUdisksDrives::tr("%1 (loop device) — %2")
        .arg(image.isEmpty() ? device : QFileInfo(image).fileName(), SizeForDisplay(bytes));
  }
  return CUdisksDrives::tr("%1 — %2").arg(device, SizeForDisplay(bytes));
}

// RAM disks and optical drives hold nothing to recover, as the libudev list has it.
bool IsSkipped(const QString& device, const QVariantMap& drive) {
  // A block without a drive comes with an empty map, so only its name can rule it out, as with
  // "/dev/zram0".
  const QString name = QFileInfo(device).fileName();
  return name.startsWith("ram") || name.startsWith("zram") || name.startsWith("sr") ||
         drive.value("Optical").toBool() ||
         drive.value("MediaCompatibility").toStringList().filter("optical").size() > 0;
}

// The casts matter: std::tolower is undefined for a negative char, which a byte beyond ASCII may
// be. Characters are compared one by one, so "/dev/sda10" comes before "/dev/sda2".
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) <
           std::tolower(static_cast<unsigned char>(y));
  });
}

// One pass over the objects sorts each block device into volumes, drives or both, and fills the
// maps keyed by device path. Partition counts are joined on afterwards, when all partitions have
// been seen. Drives are remembered by index because the growing vector may move its elements, and
// sorting has to wait until those indexes are used up.
SUdisksInventory InventoryOf(const SObjects& objects) {
  SUdisksInventory listed;
  std::map<QString, int> partitions;      // by the partition table's object
  std::map<QString, size_t> diskOfTable;  // the table's object -> its drive in the list
  for (auto object = objects.begin(); object != objects.end(); ++object) {
    const SInterfaces& interfaces = object.value();
    // Drive objects are not listed for themselves: they are looked up through the block that
    // points to them. Where that path leads nowhere, the drive map is empty and its properties
    // take their defaults.
    if (!interfaces.contains(kBlock)) continue;
    const QVariantMap block = interfaces.value(kBlock);
    const uint64_t bytes = block.value("Size").toULongLong();
    const QString device = ByteString(block.value("Device"));
    const QVariantMap drive =
        objects.value(block.value("Drive").value<QDBusObjectPath>()).value(kDrive);
    if (bytes == 0 || device.isEmpty() || IsSkipped(device, drive)) continue;
    const std::string path = device.toStdString();
    // The object path is what Open calls; the device number is what it checks the descriptor
    // against.
    listed.Blocks[path] = {object.key(),
                           static_cast<dev_t>(block.value("DeviceNumber").toULongLong())};
    const std::string fileSystemType = Text(block, "IdType");
    // Recorded before partitions and whole disks part ways, so that either can show where it is
    // mounted.
    if (interfaces.contains(kFilesystem))
      listed.MountPoints[path] = ByteStrings(interfaces.value(kFilesystem).value("MountPoints"));
    CVolumeInfo volume{path, VolumeNameFor(Text(block, "IdLabel")),
                       FileSystemNameFor(fileSystemType, Text(block, "IdVersion")),
                       FormatDriveSize(bytes), bytes};
    // A partition is listed as a volume even when no file system was recognised on it, and never
    // as a drive. With sda1 and sda2 the count under sda's table object reaches 2.
    if (interfaces.contains(kPartition)) {
      ++partitions[interfaces.value(kPartition).value("Table").value<QDBusObjectPath>().path()];
      listed.Inventory.Volumes.push_back(std::move(volume));
      continue;
    }
    CPhysicalDrives disk;
    disk.DriveNumber = path;
    disk.SerialNumber = Text(drive, "Serial");
    if (disk.SerialNumber.empty()) disk.SerialNumber = kNoSerialNumber;
    disk.Manufacturer = Text(drive, "Vendor");
    // Simplified once more after joining, so that an empty vendor or model leaves no stray blank.
    disk.Model = QString::fromStdString(disk.Manufacturer + " " + Text(drive, "Model"))
                     .simplified()
                     .toStdString();
    disk.MediaType =
        drive.value("Removable").toBool() ? "Removable Media" : "Fixed hard disk media";
    disk.SizeBytes = bytes;
    disk.Size = FormatDriveSize(bytes);
    disk.FirmwareRevision = Text(drive, "Revision");
    disk.InterfaceType = interfaces.contains(kLoop)
                             ? "LOOP"
                             : drive.value("ConnectionBus").toString().toUpper().toStdString();
    // The key is the device path, by which NameDriveRows later finds the name.
    listed.Names[path] = drive.isEmpty() ? BlockName(device, interfaces, bytes)
                                         : CUdisksDrives::DriveName(drive, block);
    // The list's size is the index this disk gets when it is pushed below, so nothing may be added
    // to Drives in between. A partitioned disk is not a volume itself; its partitions are.
    if (interfaces.contains(kPartitionTable))
      diskOfTable[object.key().path()] = listed.Inventory.Drives.size();
    // A whole disk counts as a volume only when it carries a file system of its own.
    else if (!fileSystemType.empty())
      listed.Inventory.Volumes.push_back(std::move(volume));
    listed.Inventory.Drives.push_back(std::move(disk));
  }
  // A table without counted partitions gets a fresh 0 from the map's operator[].
  for (auto& [table, index] : diskOfTable)
    listed.Inventory.Drives[index].Partitions = std::to_string(partitions[table]);
  // Disks without a partition table were not reached above and are still empty.
  for (CPhysicalDrives& disk : listed.Inventory.Drives)
    if (disk.Partitions.empty()) disk.Partitions = "0";
  std::sort(listed.Inventory.Drives.begin(), listed.Inventory.Drives.end(),
            [](const CPhysicalDrives& a, const CPhysicalDrives& b) {
              return LessIgnoringCase(a.DriveNumber, b.DriveNumber);
            });
  std::sort(listed.Inventory.Volumes.begin(), listed.Inventory.Volumes.end(),
            [](const CVolumeInfo& a, const CVolumeInfo& b) {
              return LessIgnoringCase(a.DriveText, b.DriveText);
            });
  return listed;
}

// A dismissed password question gets words of its own; other errors show the service's message, or
// the error's name when it sent none.
QString ReplyProblem(const QDBusMessage& reply) {
  if (reply.errorName() == "org.freedesktop.UDisks2.Error.NotAuthorizedDismissed")
    return CUdisksDrives::tr("The authentication was dismissed.");
  return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
}

}  // namespace

// Rows are matched by device path, and those the inventory does not know keep their texts. The
// mode decides which column of a physical row takes the name.
void NameDriveRows(std::vector<CDriveRow>& rows, ERecoveryMode mode,
                   const SUdisksInventory& listed) {
  for (CDriveRow& row : rows) {
    if (row.Kind == ERowKind::Physical) {
      const auto name = listed.Names.find(row.DriveText);
      if (name == listed.Names.end()) continue;
      if (ShowsPhysicalDrives(mode))
        row.Columns[0] = name->second.toStdString();
      else
        row.Columns[1] = CUdisksDrives::tr("Whole disk: %1").arg(name->second).toStdString();
    } else if (row.Kind == ERowKind::Logical) {
      const auto mounts = listed.MountPoints.find(row.DriveText);
      if (mounts == listed.MountPoints.end() || mounts->second.isEmpty()) continue;
      // The mount points are added to the text already there, so a second call on the same rows
      // would add them twice.
      row.Columns[1] = CUdisksDrives::tr("%1 (mounted at %2)")
                           .arg(QString::fromStdString(row.Columns[1]), mounts->second.join(", "))
                           .toStdString();
    }
  }
}

CUdisksDrives::CUdisksDrives(QDBusConnection bus, QObject* parent)
    : QObject(parent), Bus(std::move(bus)) {
  // These connections name the slot as text, so a change to its name or parameter would show only
  // at run time.
  for (const char* member : {"InterfacesAdded", "InterfacesRemoved"})
    Bus.connect(kService, kRoot, kObjectManager, member, this, SLOT(ObjectsChanged(QDBusMessage)));
  // A card put into a reader changes its block's size; a mount changes a file system's mount
  // points.
  Bus.connect(kService, QString(), "org.freedesktop.DBus.Properties", "PropertiesChanged", this,
              SLOT(ObjectsChanged(QDBusMessage)));
  // When udisksd starts, stops or is replaced, the objects listed before may no longer hold, so
  // this counts as a change too.
  auto* watcher =
      new QDBusServiceWatcher(kService, Bus, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &CUdisksDrives::Changed);
}

// The first argument of PropertiesChanged is the interface that changed; of these only block, file
// system and partition matter to the list. Added and removed objects are passed on unfiltered.
// Each message that passes emits its own Changed, with no gathering of bursts.
void CUdisksDrives::ObjectsChanged(const QDBusMessage& message) {
  if (message.member() == "PropertiesChanged") {
    const QString changed = message.arguments().value(0).toString();
    if (changed != kBlock && changed != kFilesystem && changed != kPartition) return;
  }
  emit Changed();
}

// Blocks the calling thread until the answer or the time limit. No value means failure, with the
// reason in problem; an inventory without drives is a valid answer.
std::optional<SUdisksInventory> CUdisksDrives::List(QString& problem) {
  if (!Bus.isConnected()) {
    problem = tr("no system bus (%1)").arg(Bus.lastError().message());
    return std::nullopt;
  }
  const QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kRoot, kObjectManager, "GetManagedObjects");
  const QDBusMessage reply = Bus.call(call, QDBus::Block, kListTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    problem = ReplyProblem(reply);
    return std::nullopt;
  }
  // The answer nests object path, interface name and properties, and SObjects has to mirror that
  // nesting to be unpacked.
  SObjects objects;
  reply.arguments().front().value<QDBusArgument>() >> objects;
  return InventoryOf(objects);
}

// Asks udisks2 for a descriptor and grants it only after checking that it is the listed device,
// opened read-only. Other events, Changed among them, may be handled during the wait, and device
// and block are read again after it: the caller must keep both alive and unchanged until this
// returns.
std::optional<CDeviceGrant> CUdisksDrives::Open(const std::string& device,
                                                const SUdisksBlock& block, QString& why) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, block.Object.path(), kBlock, "OpenDevice");
  // The mode "r" asks for reading only; the options stay empty.
  call << QString("r") << QVariantMap();
  // Without this flag the service is not allowed to ask for a password and can only refuse.
  call.setInteractiveAuthorizationAllowed(true);
  // The user may take a while over polkit's password question: no time limit, and the window
  // keeps drawing meanwhile.
  QDBusPendingCallWatcher pending(Bus.asyncCall(call, std::numeric_limits<int>::max()));
  // Only a call still pending enters the loop, which ends when the reply or an error arrives.
  if (!pending.isFinished()) {
    QEventLoop waiting;
    connect(&pending, &QDBusPendingCallWatcher::finished, &waiting, &QEventLoop::quit);
    waiting.exec();
  }
  const QDBusMessage reply = pending.reply();
  if (reply.type() != QDBusMessage::ReplyMessage) {
    why = ReplyProblem(reply);
    return std::nullopt;
  }
  // A reply without a descriptor gives an invalid one here and so -1 below. The copy gets the
  // lowest free number from 3 up, clear of the standard streams, and is closed on exec.
  const auto handed = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
  // The reply's descriptor closes with it: the grant keeps a copy of its own.
  const int fd = handed.isValid() ? fcntl(handed.fileDescriptor(), F_DUPFD_CLOEXEC, 3) : -1;
  const QString name = QString::fromStdString(device);
  if (fd < 0) {
    why = tr("udisks2 handed over no descriptor for %1.").arg(name);
    return std::nullopt;
  }
  struct stat opened {
  }, named{};
  // The access mode is read from the descriptor itself, whatever mode was asked for; O_ACCMODE
  // separates it from the other status flags.
  const int flags = fcntl(fd, F_GETFL);
  // Device names can pass to another drive between List and Open. So the descriptor must be a
  // block device with the listed number, and the path must still lead to that number: listed as
  // 8:16 but now leading to 8:32, it is refused.
  if (fstat(fd, &opened) != 0 || !S_ISBLK(opened.st_mode) || opened.st_rdev != block.Device ||
      stat(device.c_str(), &named) != 0 || named.st_rdev != block.Device) {
    why = tr("udisks2 handed over a descriptor that is not %1.").arg(name);
  } else if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY) {
    why = tr("udisks2 handed over %1 open for writing; Ornavel reads a drive only read-only, so "
             "nothing was opened.")
              .arg(name);
  } else {
    // The one way out that leaves the descriptor open, for the grant to use.
    return CDeviceGrant(device, fd, opened.st_rdev);
  }
  // Both refusals above come through here, so that the copy does not leak.
  close(fd);
  return std::nullopt;
}

QString CUdisksDrives::DriveName(const QVariantMap& drive, const QVariantMap& block) {
  QString kind = DriveKind(drive);
  if (block.value("HintSystem").toBool()) kind = tr("%1, system disk").arg(kind);
  const QString size = SizeForDisplay(block.value("Size").toULongLong());
  const QString model =
      (drive.value("Vendor").toString() + " " + drive.value("Model").toString()).simplified();
  if (model.isEmpty()) {
    // Without a model the kind opens the text and so takes a capital: "card reader" becomes "Card
    // reader".
    kind[0] = kind[0].toUpper();
    return tr("%1 — %2").arg(kind, size);
  }
  return tr("%1 (%2) — %3").arg(model, kind, size);
}

}  // namespace ornavel
