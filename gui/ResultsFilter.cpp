// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ResultsFilter.h"

#include <QFileInfo>
#include <set>

#include "tree/Selection.h"

namespace ornavel {

CResultsFilter::CResultsFilter(CFoundTreeModel& model, QObject* parent)
    : CFoundItemsProxy(model, false, parent) {
  // A new tree, or new facts, changes what passes below every folder.
  connect(&model, &QAbstractItemModel::modelReset, this, [this] {
    // These pointers belong to the tree that was replaced and must not be compared with new nodes.
    // Holding may keep old ones while no filter is active, but it is not read then, and
    // MarkFolders clears it before the next use.
    Shown = nullptr;
    ShownPath.clear();
    if (Active()) Refilter();
  });
  connect(&model, &CFoundTreeModel::FactsChanged, this, [this] {
    if (Active()) Refilter();
  });
}

void CResultsFilter::SetFilter(const SResultsFilter& filter) {
  if (filter == Filter_) return;
  Filter_ = filter;
  Refilter();
}

void CResultsFilter::SetNameFilter(const QString& text) {
  if (text == NameFilterText()) return;
  CFoundItemsProxy::SetNameFilter(text);
  Refilter();
}

void CResultsFilter::KeepShown(const CNode* folder) {
  if (folder == Shown) return;
  Shown = folder;
  ShownPath.clear();
  // Collects the folder and its ancestors up to and including the root: for root/A/B that is B, A
  // and root. Null leaves the set empty.
  for (const CNode* up = folder; up; up = up == Model.Root() ? nullptr : up->Parent)
    ShownPath.insert(up);
  // What passes has not changed, so the folder marks stay valid and only the rows are tested
  // again.
  if (Active()) invalidateRowsFilter();
}

bool CResultsFilter::Active() const {
  return !(Filter_ == SResultsFilter{}) || !NameFilterText().isEmpty();
}

bool CResultsFilter::Passes(const CNode& file) const {
  const SItemFilter sizeAndEnd{Filter_.MinSize, Filter_.CompleteOnly};
  if (!sizeAndEnd.Keeps(file)) return false;
  const QString name = QString::fromStdString(file.Name);
  if (!Filter_.Type.isEmpty() &&
      QFileInfo(name).suffix().compare(Filter_.Type, Qt::CaseInsensitive) != 0)
    return false;
  // Once either end is set, a file without a valid date fails. Both ends are inclusive: From and
  // To on the same day keep that day's files.
  if (Filter_.From.isValid() || Filter_.To.isValid()) {
    const QDate date = Model.ItemDate(&file);
    if (!date.isValid()) return false;
    if (Filter_.From.isValid() && date < Filter_.From) return false;
    if (Filter_.To.isValid() && date > Filter_.To) return false;
  }
  return NameFilterText().isEmpty() || name.contains(NameFilterText(), Qt::CaseInsensitive);
}

void CResultsFilter::MarkFolders() {
  Holding.clear();
  CNode* root = Model.Root();
  ForEachBelow(root, [&](CNode* node) {
    // With two passing files in root/A/B, the first marks B, A and root, and the second stops at
    // B, since a marked folder implies marked ancestors.
    if (node->IsFolder() || !Passes(*node)) return;
    // Up to the first folder already marked: each folder is marked once.
    for (const CNode* up = node->Parent; up && Holding.insert(up).second; up = up->Parent) {
      if (up == root) break;
    }
  });
}

void CResultsFilter::Refilter() {
  // The marks must be rebuilt before the rows are invalidated, because filterAcceptsRow reads
  // them. With no filter active it accepts every node without them.
  if (Active()) MarkFolders();
  invalidateRowsFilter();
}

QStringList CResultsFilter::Types() const {
  // The set both sorts and removes duplicates: "a.jpg" and "b.JPG" give one "JPG". Names without
  // an extension add nothing.
  std::set<QString> types;
  ForEachBelow(Model.Root(), [&](CNode* node) {
    if (node->IsFolder()) return;
    const QString suffix = QFileInfo(QString::fromStdString(node->Name)).suffix().toUpper();
    if (!suffix.isEmpty()) types.insert(suffix);
  });
  return QStringList(types.begin(), types.end());
}

bool CResultsFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const CNode* node = Model.NodeAt(Model.index(sourceRow, 0, sourceParent));
  if (!node) return false;
  // The root passes even when nothing below it does; rejecting it would hide the whole tree, since
  // a proxy drops the children of a rejected row.
  if (!Active() || node == Model.Root()) return true;
  if (!node->IsFolder()) return Passes(*node);
  return Holding.count(node) != 0 || ShownPath.count(node) != 0;
}

}  // namespace ornavel
