// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the pages of one wizard share: the activity log, the message boxes, the recovery being
// worked on, the page-flow flags, and where previews and help come from.

#include <QString>
#include <QUrl>
#include <functional>
#include <string>
#include <vector>

#include "app/Recovery.h"
#include "log/ActivityLog.h"
#include "platform/Dialogs.h"

class QWidget;

namespace ornavel {

// How a closing page tells the pages behind it what to do. Each page, when the page it opened
// returns, reads them: Back clears both, Home sets both (every page in between closes, the main
// page clears them and shows itself), closing a window sets ExitWizard (everything closes).
struct SPageFlags {
  bool ExitWizard = false;
  bool ReturnHome = false;
  bool BackToResults = false;  // the save pages ended normally: the results page shows again

  void Back() { ExitWizard = ReturnHome = false; }
  void Home() { ExitWizard = ReturnHome = true; }
  void Close() { ExitWizard = true; }
  // The main page: true to show itself again (Home clears the flags), false to end the program.
  bool MainPageShowsAgain() {
    if (ReturnHome) {
      ReturnHome = ExitWizard = false;
      return true;
    }
    return !ExitWizard;
  }
  // Any other page: true to show itself again, false to close as well.
  bool PageShowsAgain() const { return !ExitWizard; }
};

class CWizard {
 public:
  CWizard(CActivityLog& log, IPrompter& prompter) : Log(log), Prompter(prompter), Recovery(log) {}
  CWizard(const CWizard&) = delete;
  CWizard& operator=(const CWizard&) = delete;

  // Opens the help window at a topic ("overview", "drive_selection" ...).
  void ShowHelp(const QString& topic, QWidget* parent);
  // Lets a recovery start afresh: no source, reader, tree, scanners or selection.
  void ReleaseRecovery();

  CActivityLog& Log;
  IPrompter& Prompter;
  CRecovery Recovery;
  SPageFlags Flags;
  // The chosen types: display names in page order, and their extensions that the results of a
  // Deleted or Formatted scan are grouped by.
  std::vector<std::string> ChosenTypes;
  std::vector<std::string> TypeExtensions;
  QString PreviewFolder;  // the preview staging folder, emptied at exit
  // Opens the help window; the tests replace it to see which topic a page asks for.
  std::function<void(const QString& topic, QWidget* parent)> HelpOpener;
  // Opens the folder a finished save wrote into (or holding its archive); the desktop's
  // QDesktopServices::openUrl when unset. The tests replace it so that nothing is launched.
  std::function<void(const QUrl& folder)> DestinationOpener;
};

}  // namespace ornavel
