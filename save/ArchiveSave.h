// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the compressed saves share: the archive's end and its error box.

#include <string>

#include "platform/Dialogs.h"
#include "save/SaveState.h"

namespace ornavel {

class CZipArchive;

// Ends a compressed save's archive: writes its central directory, so the entries added so far
// can be read also after an error or a stop. An archive that cannot be finished so (the disk is
// full) is removed, its items are counted as not saved and the log says so; false then, or when
// the archive's own end could not be written. reported: an error box has already said why.
bool FinishArchive(CZipArchive& archive, const SSaveContext& context, bool reported);

// "Error while processing an archive: %s" with the writer's description, which is also the caption.
void ShowArchiveError(IPrompter& prompter, const std::string& description);

}  // namespace ornavel
