// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The find dialog: a name pattern, and optionally Match Case, a size limit and a date range.

#include <QDialog>

#include "pages/FindItems.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace ornavel {

class CFindDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CFindDialog(QWidget* parent = nullptr);
  // The search as entered (valid after Find Now).
  SFindQuery Query() const;
  QLineEdit* Pattern() const { return Pattern_; }
  void SetOptionsShown(bool shown);

 private:
  QLineEdit* Pattern_;
  QPushButton* FindNow;
  QPushButton* OptionsButton;
  QGroupBox* Options;
  QCheckBox* MatchCase;
  QCheckBox* BySize;
  QComboBox* Relation;
  QSpinBox* Kilobytes;
  QCheckBox* ByDate;
  QComboBox* DateKind;
  QDateEdit* From;
  QDateEdit* To;
};

}  // namespace ornavel
