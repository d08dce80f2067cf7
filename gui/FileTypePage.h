// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file-type page: the types by category in a check-box tree with a description beside it;
// Next prepares the scan for the mode and runs the results page.

#include <string>
#include <vector>

#include "gui/Skin.h"
#include "gui/Wizard.h"

class QCheckBox;
class QTreeWidget;
class QTreeWidgetItem;
class QTextBrowser;

namespace ornavel {

class CFileTypePage : public CSkinPage {
  Q_OBJECT
 public:
  explicit CFileTypePage(CWizard& wizard, QWidget* parent = nullptr);

  // The checked types' display names in page order ("RA, RM" once per category it is checked in).
  std::vector<std::string> CheckedTypes() const;
  // Prepares what the mode needs from the checked types and logs them; false (after saying why)
  // when the scan cannot go on. Next runs the results page when this succeeds.
  bool PrepareScan();
  void Next();
  // Every type checked again.
  void BuildTree();
  QTreeWidget* Tree() const { return Types; }
  QPushButton* NextButton() const { return Next_; }
  // Recover Advanced: carve only the free space of the source's volumes (hidden otherwise).
  QCheckBox* FreeSpaceBox() const { return FreeSpaceOnly; }

 protected:
  void reject() override;

 private:
  void Back();
  void Describe(QTreeWidgetItem* item);

  CWizard& Wizard;
  QTreeWidget* Types;
  QTextBrowser* Description;
  QPushButton* Next_;
  QCheckBox* FreeSpaceOnly;
};

}  // namespace ornavel
