#pragma once
// The first page: the three recovery modes, Tools (open a recovery session) and Help.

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

}  // namespace ornavel
