// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The results list's filter bar: complete items only, a smallest size, a type, and the days the
// photos were taken, each applied to the list as it is set.

#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;

namespace ornavel {

class CResultsFilter;

class CFilterBar : public QWidget {
  Q_OBJECT
 public:
  CFilterBar(CResultsFilter& filter, QWidget* parent = nullptr);
  // The type choice offers the types the tree now holds; a type no longer there is let go.
  void RefreshTypes();
  // Every filter off.
  void Clear();

  QCheckBox* CompleteOnly() const { return Complete; }
  QComboBox* MinSize() const { return Size; }
  QComboBox* Type() const { return Types; }
  QCheckBox* DateRange() const { return Dated; }
  QDateEdit* From() const { return FromDate; }
  QDateEdit* To() const { return ToDate; }

 private:
  void Apply();

  CResultsFilter& Filter;
  QCheckBox* Complete;
  QComboBox* Size;
  QComboBox* Types;
  QCheckBox* Dated;
  QDateEdit* FromDate;
  QDateEdit* ToDate;
};

}  // namespace ornavel
