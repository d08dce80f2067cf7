// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Wizard.h"

#include "gui/HelpWindow.h"

namespace ornavel {

void CWizard::ShowHelp(const QString& topic, QWidget* parent) {
  if (HelpOpener)
    HelpOpener(topic, parent);
  else
    CHelpWindow::Open(topic, parent);
}

void CWizard::ReleaseRecovery() {
  Recovery.Tree.Reset();
  Recovery.Scanners.Clear();
  Recovery.Source.reset();
  Recovery.ResetReaders();
  Recovery.FromSession = false;
  Recovery.Save.SetSelection({});
  TypeExtensions.clear();
}

}  // namespace ornavel
