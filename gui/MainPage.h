// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The first page: the three recovery modes, Tools (open a recovery session) and Help.

#include <QStringList>

#include "gui/Skin.h"
#include "gui/Wizard.h"
#include "tree/RecoveryMode.h"

namespace ornavel {

class CMainPage : public CSkinPage {
  Q_OBJECT
 public:
  explicit CMainPage(CWizard& wizard, QWidget* parent = nullptr);

  // A mode button: logs the choice and runs the drive page.
  void ChooseMode(ERecoveryMode mode);
  // Tools -> Open Recovery Session with a chosen file.
  void OpenSession(const QString& path);
  // Runs the results page over the session just read; false when the program is to end.
  bool RunSessionResults();
  void ShowAbout();

 private:
  CWizard& Wizard;
};

// The program's pages: the results of the recovery session named by the first argument, if it
// opens, else the main page. Home on a session's results goes on to the main page.
void RunWizard(CWizard& wizard, const QStringList& arguments);

}  // namespace ornavel
