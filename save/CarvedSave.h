// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Saving carved items: each one is a byte range on the scanned source, copied by its sectors.

#include <string>

#include "platform/OutputFiles.h"
#include "save/SaveState.h"
#include "storage/StorageMedia.h"
#include "tree/Node.h"

namespace ornavel {

// Writes the checked items of the carved tree below root into target (a folder this save made):
// one new folder per type, and one per group of 500 where a type has more. Reports SSaveProgress
// and SSaveCount per item, and each item's result in the state's Outcome. A stop takes effect
// between the 2 MiB chunks of an item (which is then not kept), and before the next type folder,
// or the next group or item of a grouped type. False when a full destination ended the save.
bool SaveCarvedItems(const CNode* root, const CStorageMedia& source, const SSaveContext& context,
                     const COutputFolder& target);

// The same items into a new ZIP archive named archiveName in destination (or the next free name,
// which archiveName then holds), each staged in a file
// without a name beside it and added under type/[group/]item. False when the save ended on an
// error (the archive could not be created or written, or the destination is full). An archive
// whose central directory could be written keeps the entries added before; one that could not is
// not left (and the log says so), since it could not be read.
bool SaveCarvedItemsToArchive(const CNode* root, const CStorageMedia& source,
                              const SSaveContext& context, const COutputFolder& destination,
                              std::string& archiveName);

enum class ECarvedWrite {
  Written,          // the file holds all of the item's bytes
  Incomplete,       // the file has the item's size; what the source could not give is zeros
  Skipped,          // no file was written (or none kept: the source gave none of its bytes)
  Stopped,          // the save was stopped between chunks; nothing of the item is kept
  DestinationFull,  // the disk filled up; nothing of the item is kept
};

// Copies one item into a new file of its name in the folder, which gets the name only once it
// holds the item (a name that is taken already is Skipped). With staged, the bytes go into that
// file instead, without a name, for the caller to read back. The gate is checked between chunks
// (pause holds the copy there, a stop ends it). problem says why the result is not Written.
// With record, the file written (Written or Incomplete) is described there, but for its Name.
ECarvedWrite WriteCarvedItem(const CNode& item, const CStorageMedia& source,
                             const COutputFolder& folder, const SSaveContext& context,
                             std::string& problem, COutputFile* staged = nullptr,
                             SSavedFile* record = nullptr);

}  // namespace ornavel
