// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The save destination page: the folder to save into, "Compress Data", the destination's free
// space against the selection (with a pie chart), and Save, which checks the destination and runs
// the save page.

#include <cstdint>

#include "gui/Skin.h"
#include "gui/Wizard.h"

class QCheckBox;
class QLabel;
class QLineEdit;

namespace ornavel {

// The destination's free space as a disc; the slice is what stays free after the selection.
class CPieChart : public QWidget {
  Q_OBJECT
 public:
  explicit CPieChart(QWidget* parent = nullptr);
  // label: where the destination's file system is mounted.
  void SetSpace(const QString& label, uint64_t freeBytes, uint64_t bytesSelected);
  void Clear();
  bool IsEmpty() const { return Empty; }
  int SliceDegrees() const { return Slice; }
  const QString& Label() const { return Label_; }
  QSize sizeHint() const override { return {200, 170}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool Empty = true;
  int Slice = 0;
  QString Label_;
};

class CDummyDlg : public CSkinPage {
  Q_OBJECT
 public:
  CDummyDlg(CWizard& wizard, QWidget* parent = nullptr);

  QLineEdit* PathField() { return Path; }
  QCheckBox* CompressBox() { return Compress; }
  QPushButton* SaveButton() { return Save_; }
  CPieChart* Pie() { return Chart; }
  QLabel* AvailableLabel() { return Available; }
  QLabel* SelectedLabel() { return Selected; }

  void Browse();
  void Save();

 protected:
  void reject() override;  // the close box: asks whether to close the application

 private:
  void PathChanged(const QString& text);
  void PathEdited();

  CWizard& Wizard;
  QLineEdit* Path;
  QCheckBox* Compress;
  QLabel* Available;
  QLabel* Selected;
  CPieChart* Chart;
  QPushButton* Save_;
};

}  // namespace ornavel
