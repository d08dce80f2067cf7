// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rename dialog of a save: an output name exists already, or its path is too long. The user
// types a new name (the old extension is kept), or skips the item, or answers for every further
// conflict of the save with Rename All or Skip All.

#include <QDialog>

#include "platform/Dialogs.h"

class QLineEdit;
class QPushButton;

namespace ornavel {

// The widgets of the rules in save/NameConflicts.h (CInputName); the save applies the answer.
class CInputNameDialog : public QDialog {
  Q_OBJECT
 public:
  // boxes: where the forbidden-character refusal is shown.
  CInputNameDialog(const SNameQuestion& question, IPrompter& boxes, QWidget* parent = nullptr);

  // Skip when the dialog was closed without a choice.
  const SNameAnswer& Answer() const { return Answer_; }
  QLineEdit* NewName() { return NewName_; }
  QPushButton* RenameButton() { return Rename; }

 private:
  void TextChanged(const QString& text);
  void Choose(ENameChoice choice);

  IPrompter& Boxes;
  SNameAnswer Answer_;
  QLineEdit* NewName_;
  QPushButton* Rename;
  bool Refusing = false;
};

}  // namespace ornavel
