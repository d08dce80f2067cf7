// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The results list's filters: complete items only, a smallest size, the days a photo was taken
// (or the file dated), a type, and the live name filter. A folder stays in the list while
// something below it passes, and the folder the list shows, with the way to it, always stays.

#include <QDate>
#include <QStringList>
#include <unordered_set>

#include "gui/FoundTreeModel.h"

namespace ornavel {

struct SResultsFilter {
  bool CompleteOnly = false;  // complete or reassembled, as --complete-only
  uint64_t MinSize = 0;       // bytes, as --min-size
  QDate From, To;             // either null: open at that end
  QString Type;               // an extension ("JPG"), whatever its case; empty: every type
  bool operator==(const SResultsFilter&) const = default;
};

class CResultsFilter : public CFoundItemsProxy {
  Q_OBJECT
 public:
  explicit CResultsFilter(CFoundTreeModel& model, QObject* parent = nullptr);

  void SetFilter(const SResultsFilter& filter);
  const SResultsFilter& Filter() const { return Filter_; }
  void SetNameFilter(const QString& text) override;
  // Whether a file passes every filter now set.
  bool Passes(const CNode& file) const;
  // The folder the list shows: it and the folders above it stay whatever the filters.
  void KeepShown(const CNode* folder);
  // The extensions of the files in the tree, sorted, for the type choice.
  QStringList Types() const;

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  bool Active() const;
  // Marks the folders that hold a passing file, in one pass over the tree.
  void MarkFolders();
  void Refilter();

  SResultsFilter Filter_;
  std::unordered_set<const CNode*> Holding;
  const CNode* Shown = nullptr;
  std::unordered_set<const CNode*> ShownPath;  // Shown and the folders above it
};

}  // namespace ornavel
