#pragma once
// Saving carved items: each one is a byte range on the scanned source, copied by its sectors.

#include <filesystem>

#include "save/SaveState.h"
#include "storage/StorageMedia.h"
#include "tree/Node.h"

namespace ornavel {

// Writes the checked items of the carved tree below root under target: one folder per type, and
// one per group of 500 where a type has more. Reports SSaveProgress and SSaveCount per item.
// A stop takes effect before the next type folder, or the next group or item of a grouped type.
// False when a full destination ended the save.
bool SaveCarvedItems(const CNode* root, const CStorageMedia& source, const SSaveContext& context,
                     const std::filesystem::path& target);

// The same items into a new ZIP archive at archivePath, each staged in a staging folder, added
// under type/[group/]item and deleted again. False when the save ended on an error (the archive
// could not be created or written, or the staging folder is full); the archive then keeps what
// was added before.
bool SaveCarvedItemsToArchive(const CNode* root, const CStorageMedia& source,
                              const SSaveContext& context,
                              const std::filesystem::path& archivePath);

enum class ECarvedWrite {
  Written,          // the file holds the item (with zeros where the source could not be read)
  Skipped,          // no file was written
  DestinationFull,  // the disk filled up; the file keeps what was written
};

// Copies one item into a new file of its name in the folder, replacing a file of that name.
ECarvedWrite WriteCarvedItem(const CNode& item, const CStorageMedia& source, int folderFd,
                             IPrompter& prompter);

}  // namespace ornavel
