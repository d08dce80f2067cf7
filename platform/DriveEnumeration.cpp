// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/DriveEnumeration.h"
#include "platform/FileSystemProbe.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/hdreg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <map>
#include <memory>

namespace ornavel {
namespace {

// Asks udev for the block devices and turns them into display rows for drives and volumes.
// EnumerateDrives sorts the devices into disks and partitions and counts partitions per disk
// before describing anything, because a disk's row shows that count and a disk without partitions
// may be a volume itself. Most descriptive text comes from udev's database first and from sysfs
// when the database has nothing. File systems go the other way: the device is probed directly, and
// udev's record serves only when it cannot be opened.
constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1048576;
constexpr uint64_t kGiB = 1073741824;
// sysfs counts sizes in 512-byte units whatever the device's own sector size.
constexpr uint64_t kSysfsSectorBytes = 512;
// LBA drives report the translated geometry of 255 heads and 63 sectors per track.
constexpr uint64_t kTranslatedHeads = 255;
constexpr uint64_t kTranslatedSectorsPerTrack = 63;

// Lets unique_ptr release all three kinds of udev handle, and it is not called for a null one.
// Parents obtained from udev_device_get_parent_with_subsystem_devtype belong to their child, so
// they stay raw pointers here: wrapping one would drop a reference that was never taken.
struct CUdevFree {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
using CUdev = std::unique_ptr<udev, CUdevFree>;
using CUdevEnumerate = std::unique_ptr<udev_enumerate, CUdevFree>;
using CUdevDevice = std::unique_ptr<udev_device, CUdevFree>;

// Owns one descriptor for the length of a scope. A failed open leaves -1, which callers must check
// through Get(). Copying is barred because two owners would close the same number twice.
class CReadOnlyFd {
 public:
  explicit CReadOnlyFd(const char* path) : Fd_(open(path, O_RDONLY | O_CLOEXEC)) {}
  ~CReadOnlyFd() {
    if (Fd_ >= 0) close(Fd_);
  }
  CReadOnlyFd(const CReadOnlyFd&) = delete;
  CReadOnlyFd& operator=(const CReadOnlyFd&) = delete;
  int Get() const { return Fd_; }

 private:
  int Fd_;
};

std::string Trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n";
  // NUL is tested apart because a string_view made from a literal ends at the first NUL, so kBlank
  // cannot hold it. Fixed-width fields such as the identify serial may be padded with it.
  auto isBlank = [&](char c) { return c == '\0' || kBlank.find(c) != std::string_view::npos; };
  while (!text.empty() && isBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back()))
    text.remove_suffix(1);
  return std::string(text);
}

std::string ToUpper(std::string_view text) {
  std::string upper(text);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 0x7F are where char is signed.
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// udev's *_ENC properties keep the original bytes, escaping unsafe ones as \xNN.
std::string DecodeUdevString(std::string_view encoded) {
  std::string decoded;
  for (size_t i = 0; i < encoded.size(); ++i) {
    // An escape takes four characters, so three must follow the backslash. In "USB\x20Disk" the
    // backslash is at 3, the digits "20" give a space, and the loop goes on at "D".
    if (encoded[i] == '\\' && i + 3 < encoded.size() && encoded[i + 1] == 'x') {
      const char* digits = encoded.data() + i + 2;
      unsigned value = 0;
      // Both digits must be consumed. "\x2g" stops after one, so its backslash is copied as it
      // stands and the rest follows as ordinary text.
      if (std::from_chars(digits, digits + 2, value, 16).ptr == digits + 2) {
        decoded += static_cast<char>(value);
        i += 3;
        continue;
      }
    }
    decoded += encoded[i];
  }
  return decoded;
}

std::string Property(udev_device* device, const char* name) {
  const char* value = udev_device_get_property_value(device, name);
  return value ? Trim(value) : std::string();
}

// The encoded property when udev has one, else the plain (underscored) one.
std::string EncodedProperty(udev_device* device, const char* encodedName, const char* plainName) {
  std::string encoded = Property(device, encodedName);
  // Trimmed a second time because escaped padding only turns into blanks once decoded:
  // "SD\x20\x20" ends as "SD".
  return encoded.empty() ? Property(device, plainName) : Trim(DecodeUdevString(encoded));
}

std::string SysAttr(udev_device* device, const char* name) {
  const char* value = udev_device_get_sysattr_value(device, name);
  return value ? Trim(value) : std::string();
}

// Gives 0 when the attribute is missing, not a number or too large, since from_chars then leaves
// the value alone. Callers therefore read 0 as "not known" or "no medium".
uint64_t SysAttrNumber(udev_device* device, const char* name) {
  std::string text = SysAttr(device, name);
  uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

uint64_t SizeInBytes(udev_device* device) {
  return SysAttrNumber(device, "size") * kSysfsSectorBytes;
}

// The view points into memory owned by the device, so it must not be kept after the device is
// released.
std::string_view SysName(udev_device* device) {
  const char* name = udev_device_get_sysname(device);
  return name ? name : "";
}

bool IsLoop(udev_device* device) {
  return SysName(device).starts_with("loop");
}

// RAM disks, optical drives, idle loop devices and readers without a card hold nothing to recover.
bool IsSkippedDisk(udev_device* disk) {
  std::string_view name = SysName(disk);
  if (name.starts_with("ram") || name.starts_with("zram") || name.starts_with("sr")) return true;
  if (Property(disk, "ID_CDROM") == "1") return true;
  // The kernel offers loop/backing_file only while a file is attached, so an empty value marks an
  // idle loop device.
  if (IsLoop(disk) && SysAttr(disk, "loop/backing_file").empty()) return true;
  return SizeInBytes(disk) == 0;
}

std::string InterfaceTypeOf(udev_device* disk) {
  std::string bus = Property(disk, "ID_BUS");
  if (!bus.empty()) return ToUpper(bus);
  if (IsLoop(disk)) return "LOOP";
  // Without a udev database, name the bus from the nearest parent that says which one it is.
  struct CBus {
    const char* Subsystem;
    const char* Name;
  };
  // The order decides the answer, as a disk can have several of these parents. A USB stick is also
  // a SCSI disk, so with "scsi" first it would be reported as SCSI.
  static constexpr CBus kBuses[] = {
      {"usb", "USB"}, {"nvme", "NVME"}, {"mmc", "MMC"}, {"virtio", "VIRTIO"}, {"scsi", "SCSI"}};
  for (const CBus& bus : kBuses) {
    udev_device* parent =
        udev_device_get_parent_with_subsystem_devtype(disk, bus.Subsystem, nullptr);
    if (!parent) continue;
    // libata disks sit on the SCSI bus with "ATA" as their vendor.
    if (std::string_view(bus.Subsystem) == "scsi" && SysAttr(disk, "device/vendor") == "ATA")
      return "ATA";
    return bus.Name;
  }
  return {};
}

// ATA drivers answer HDIO_GET_IDENTITY with the identify block, serial included; others refuse.
std::string IdentitySerial(const char* devnode) {
  CReadOnlyFd fd(devnode);
  if (fd.Get() < 0) return {};
  hd_driveid identity{};
  if (ioctl(fd.Get(), HDIO_GET_IDENTITY, &identity) != 0) return {};
  // The serial is a fixed-width field without a promised terminator, so its length comes from
  // sizeof and Trim removes the padding.
  return Trim(std::string_view(reinterpret_cast<const char*>(identity.serial_no),
                               sizeof(identity.serial_no)));
}

// Tries the sources from cheapest to most demanding: the database, two sysfs places, then an ioctl
// that needs the right to open the device. The result is never empty, because kNoSerialNumber
// stands in when all of them fail.
std::string SerialNumberOf(udev_device* disk) {
  std::string serial = Property(disk, "ID_SERIAL_SHORT");
  // virtio and NVMe disks publish it in sysfs, which helps where udev keeps no database.
  if (serial.empty()) serial = SysAttr(disk, "serial");
  if (serial.empty()) serial = SysAttr(disk, "device/serial");
  if (serial.empty())
    if (const char* devnode = udev_device_get_devnode(disk)) serial = IdentitySerial(devnode);
  return serial.empty() ? kNoSerialNumber : serial;
}

std::string FirstNonEmpty(std::initializer_list<std::string> candidates) {
  for (const std::string& candidate : candidates)
    if (!candidate.empty()) return candidate;
  return {};
}

CPhysicalDrives DescribeDrive(udev_device* disk, int partitions) {
  CPhysicalDrives drive;
  const char* devnode = udev_device_get_devnode(disk);
  drive.DriveNumber = devnode ? devnode : "/dev/" + std::string(SysName(disk));
  drive.SerialNumber = SerialNumberOf(disk);
  drive.Model = FirstNonEmpty(
      {EncodedProperty(disk, "ID_MODEL_ENC", "ID_MODEL"), SysAttr(disk, "device/model")});
  drive.MediaType = SysAttr(disk, "removable") == "1" ? "Removable Media" : "Fixed hard disk media";
  drive.SizeBytes = SizeInBytes(disk);
  drive.Size = FormatDriveSize(drive.SizeBytes);
  drive.FirmwareRevision =
      FirstNonEmpty({Property(disk, "ID_REVISION"), SysAttr(disk, "device/rev"),
                     SysAttr(disk, "device/firmware_rev")});
  drive.InterfaceType = InterfaceTypeOf(disk);
  // Sector and cylinder totals count 512-byte units, whatever logical sector size is reported
  // further down.
  uint64_t sectors = drive.SizeBytes / kSysfsSectorBytes;
  drive.TotalSectors = std::to_string(sectors);
  drive.TotalHeads = std::to_string(kTranslatedHeads);
  // One cylinder is 255 * 63 = 16065 sectors, and a partial one is dropped: 1953525168 sectors
  // give 121601 cylinders.
  drive.TotalCylinders = std::to_string(sectors / (kTranslatedHeads * kTranslatedSectorsPerTrack));
  // Zero means the attribute could not be read; 512 is then shown.
  uint64_t sectorSize = SysAttrNumber(disk, "queue/logical_block_size");
  drive.BytesPerSector = std::to_string(sectorSize ? sectorSize : kSysfsSectorBytes);
  drive.Manufacturer = FirstNonEmpty(
      {EncodedProperty(disk, "ID_VENDOR_ENC", "ID_VENDOR"), SysAttr(disk, "device/vendor")});
  drive.Partitions = std::to_string(partitions);
  return drive;
}

// Reads the superblock itself; nullopt when the device cannot be opened (not root, no medium).
std::optional<SFileSystemId> ProbeFileSystem(const char* devnode) {
  CReadOnlyFd fd(devnode);
  if (fd.Get() < 0) return std::nullopt;
  return ProbeFileSystemAt(fd.Get());
}

SFileSystemId FileSystemIdOf(udev_device* device) {
  // A probe that opened the device is final even when it found no file system: the empty type is
  // returned and udev's record is not consulted. Only a failed open leads to the fallback.
  if (const char* devnode = udev_device_get_devnode(device))
    if (std::optional<SFileSystemId> probed = ProbeFileSystem(devnode)) return *probed;
  // What udev read when the device appeared is the best left for users who cannot open it.
  return {Property(device, "ID_FS_TYPE"), Property(device, "ID_FS_VERSION"),
          EncodedProperty(device, "ID_FS_LABEL_ENC", "ID_FS_LABEL")};
}

// Gives nothing for an empty device or for a whole disk without a recognised file system. A
// partition without one is still listed, with an empty FileSystem, so damaged partitions remain
// selectable.
std::optional<CVolumeInfo> DescribeVolume(udev_device* device, bool wholeDisk) {
  CVolumeInfo volume;
  volume.SizeBytes = SizeInBytes(device);
  if (volume.SizeBytes == 0) return std::nullopt;
  SFileSystemId id = FileSystemIdOf(device);
  // A whole disk counts as a volume only when it carries a file system of its own.
  if (wholeDisk && id.Type.empty()) return std::nullopt;
  volume.FileSystem = FileSystemNameFor(id.Type, id.Version);
  const char* devnode = udev_device_get_devnode(device);
  volume.DriveText = devnode ? devnode : "/dev/" + std::string(SysName(device));
  volume.VolumeName = VolumeNameFor(id.Label);
  volume.Size = FormatDriveSize(volume.SizeBytes);
  return volume;
}

// Compares character by character, not by number, so "/dev/sda10" sorts before "/dev/sda2".
bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) <
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::string DriveSerialNumber(dev_t device) {
  CUdev context(udev_new());
  if (!context) return {};
  CUdevDevice node(udev_device_new_from_devnum(context.get(), 'b', device));
  if (!node) return {};
  const char* devtype = udev_device_get_devtype(node.get());
  // Points either at node itself or at a parent that node owns, so it is valid only while node
  // lives and must not be released here.
  udev_device* disk =
      devtype && std::string_view(devtype) == "partition"
          ? udev_device_get_parent_with_subsystem_devtype(node.get(), "block", "disk")
          : node.get();
  if (!disk) return {};
  const std::string serial = SerialNumberOf(disk);
  return serial == kNoSerialNumber ? std::string() : serial;
}

// Nullopt means udev failed; an inventory with empty lists means it worked and nothing qualified.
std::optional<CDriveInventory> EnumerateDrives() {
  CUdev context(udev_new());
  if (!context) return std::nullopt;
  CUdevEnumerate enumerate(udev_enumerate_new(context.get()));
  if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "block") < 0 ||
      udev_enumerate_scan_devices(enumerate.get()) < 0)
    return std::nullopt;

  std::vector<CUdevDevice> disks;
  std::vector<CUdevDevice> partitions;
  // Keyed by path because a partition's parent is a different handle from the one made for the
  // same disk in this scan, so pointers would not match.
  std::map<std::string, int> partitionCounts;  // by the disk's syspath
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
    CUdevDevice device(
        udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
    if (!device) continue;  // gone since the scan
    const char* devtype = udev_device_get_devtype(device.get());
    std::string_view type = devtype ? devtype : "";
    if (type == "disk") {
      disks.push_back(std::move(device));
    } else if (type == "partition") {
      if (udev_device* disk =
              udev_device_get_parent_with_subsystem_devtype(device.get(), "block", "disk"))
        ++partitionCounts[udev_device_get_syspath(disk)];
      // The move comes after the parent lookup because it leaves device null.
      partitions.push_back(std::move(device));
    }
  }

  CDriveInventory inventory;
  for (const CUdevDevice& disk : disks) {
    if (IsSkippedDisk(disk.get())) continue;
    auto count = partitionCounts.find(udev_device_get_syspath(disk.get()));
    int partitionCount = count == partitionCounts.end() ? 0 : count->second;
    inventory.Drives.push_back(DescribeDrive(disk.get(), partitionCount));
    // A disk with partitions is represented by them alone; only an unpartitioned one is tried as a
    // volume.
    if (partitionCount == 0)
      if (std::optional<CVolumeInfo> volume = DescribeVolume(disk.get(), true))
        inventory.Volumes.push_back(std::move(*volume));
  }
  for (const CUdevDevice& partition : partitions) {
    udev_device* disk =
        udev_device_get_parent_with_subsystem_devtype(partition.get(), "block", "disk");
    // The partitions of a skipped disk go with it, while one whose disk cannot be found is kept.
    if (disk && IsSkippedDisk(disk)) continue;
    if (std::optional<CVolumeInfo> volume = DescribeVolume(partition.get(), false))
      inventory.Volumes.push_back(std::move(*volume));
  }

  std::sort(inventory.Drives.begin(), inventory.Drives.end(),
            [](const CPhysicalDrives& a, const CPhysicalDrives& b) {
              return LessIgnoringCase(a.DriveNumber, b.DriveNumber);
            });
  std::sort(inventory.Volumes.begin(), inventory.Volumes.end(),
            [](const CVolumeInfo& a, const CVolumeInfo& b) {
              return LessIgnoringCase(a.DriveText, b.DriveText);
            });
  return inventory;
}

std::string FormatDriveSize(uint64_t bytes) {
  const char* unit = "GB";
  uint64_t divisor = kGiB;
  // The unit is chosen before rounding, so 1048575 bytes show as "1024.00 KB", while 1000204886016
  // bytes show as "931.51 GB".
  if (bytes < kMiB) {
    unit = "KB";
    divisor = kKiB;
  } else if (bytes < kGiB) {
    unit = "MB";
    divisor = kMiB;
  }
  char text[64];
  std::snprintf(text, sizeof(text), "%3.2f %s",
                static_cast<double>(bytes) / static_cast<double>(divisor), unit);
  return text;
}

std::string FileSystemNameFor(std::string_view blkidType, std::string_view blkidVersion) {
  if (blkidType == "vfat") return blkidVersion.empty() ? "FAT" : std::string(blkidVersion);
  return ToUpper(blkidType);
}

std::string VolumeNameFor(std::string_view label) {
  if (label.empty() || label.find('\'') != std::string_view::npos) return kNoVolumeName;
  return std::string(label);
}

}  // namespace ornavel
