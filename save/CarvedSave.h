#pragma once
// Saving carved items: each one is a byte range on CurrentSource, copied by its sectors.

#include <filesystem>

#include "platform/Dialogs.h"
#include "tree/Node.h"

namespace ornavel {

// Writes the checked items of the carved tree under target: one folder per type, and one per
// group of 500 where a type has more. Reports MSG_SAVE_BYTES and MSG_SAVE_COUNT per item.
// A stop takes effect before the next type folder, or the next group or item of a grouped type.
void SaveCarvedItems(IMessageSink& page, IPrompter& prompter, const std::filesystem::path& target);

// Copies one item into a new file of its name in the folder, replacing a file of that name.
void WriteCarvedItem(const CNode& item, int folderFd, IPrompter& prompter);

}  // namespace ornavel
