// SPDX-License-Identifier: GPL-3.0-or-later
#include "save/ArchiveSave.h"

#include "log/ActivityLog.h"
#include "platform/NameText.h"
#include "save/ZipArchive.h"

namespace ornavel {

// Settles how a compressed save ends. If the archive closes, it is kept, even after a reported
// error. If not, the user is told unless a box was already shown, the archive is removed, and its
// files move from saved to not saved.
bool FinishArchive(CZipArchive& archive, const SSaveContext& context, bool reported) {
  if (archive.Close()) {
    if (reported)
      context.Log.Append(
          FormatText("The archive holds the %llu files completed before the error.\n",
                     static_cast<unsigned long long>(context.State.Outcome.FilesWritten())));
    return true;
  }
  if (!reported) ShowArchiveError(context.Prompter, archive.ErrorText());
  archive.Remove();
  SSaveOutcome& outcome = context.State.Outcome;
  if (outcome.FilesWritten() > 0)
    outcome.Notes.push_back(std::to_string(outcome.FilesWritten()) +
                            " files written into the archive are lost with it");
  // Must come before the counters are cleared: with 7 files written, NotSaved grows by 7.
  outcome.NotSaved += outcome.FilesWritten();
  outcome.Written = outcome.Incomplete = 0;
  context.Log.Append(FormatText("The archive could not be completed (%s) and was removed.\n",
                                EscapedName(archive.ErrorText()).c_str()));
  return false;
}

void ShowArchiveError(IPrompter& prompter, const std::string& description) {
  // The description is an argument, not the format, so a percent sign in it stays literal.
  prompter.Show(FormatText("Error while processing an archive: %s", description.c_str()),
                description, EIcon::Error, EButtons::Ok);
}

}  // namespace ornavel
