// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The found tree as an item model: one row for the root, every node below it as a row of its
// parent, the node as the index's internal pointer. The check boxes go through CCheckStates, so a
// click refreshes only the rows it changes. A proxy (CFoundItemsProxy) gives the list its sort
// order, its name filter and the folder tree its folders.

#include <QAbstractItemModel>
#include <QSortFilterProxyModel>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "pages/ResultsChecks.h"
#include "scan/PhotoFacts.h"
#include "tree/Node.h"

class QDate;

namespace ornavel {

class CFoundTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  // Completeness beside the size, in sight without scrolling; what a photo says of itself last.
  enum EColumn {
    kName,
    kSize,
    kCompleteness,
    kDate,
    kPlace,
    kTaken,
    kDimensions,
    kCamera,
    kColumns
  };
  // The raw value a column sorts by (numbers, dates, the node), beside its shown text.
  static constexpr int kSortRole = Qt::UserRole + 1;

  explicit CFoundTreeModel(QObject* parent = nullptr);
  ~CFoundTreeModel() override;
  // Shows the tree below root (or nothing); carved: names sort by their numbers and an item lies
  // at a sector. The tree's shape must stay as it is until the next Reset.
  void Reset(CNode* root, bool carved);
  CNode* Root() const { return States.Root(); }
  CNode* NodeAt(const QModelIndex& index) const;
  QModelIndex IndexOf(const CNode* node, int column = kName) const;
  // A click on a node's box: it and everything below take the new mark; the rows whose box
  // changed are told.
  void SetNodeChecked(CNode* node, bool checked);
  void ToggleNode(CNode* node) { SetNodeChecked(node, !node->Checked); }
  ECheckState StateOf(const CNode* node) const { return States.State(node); }
  bool Carved() const { return Carved_; }
  // Where an overwritten file's name of the live file that took its clusters comes from.
  void SetOverwriterNames(std::function<std::string(const CNode&)> names) {
    OverwriterNames = std::move(names);
  }
  // Reads the date taken, camera and size of the photos below the root from the source, off the
  // GUI thread; the rows are told as their facts come. Reset stops the reading first.
  void StartPhotoFacts(std::unique_ptr<CStorageMedia> source);
  const SPhotoFacts* FactsOf(const CNode* node) const;
  // The day an item is dated: when the photo was taken, else the file's own date; null when none.
  QDate ItemDate(const CNode* node) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 signals:
  // After any change of marks, once per click.
  void ChecksChanged();
  // After each batch of photo facts shown.
  void FactsChanged();

 private:
  void StopPhotoFacts();
  void AddPhotoFacts(CPhotoFactsTable facts);

  CCheckStates States;
  bool Carved_ = false;
  std::function<std::string(const CNode&)> OverwriterNames;
  CPhotoFactsTable Facts;
  std::thread FactsReader;
  std::atomic<bool> FactsStop{false};
  unsigned FactsGeneration = 0;  // facts of an earlier tree that arrive late are dropped
};

// The list's and the folder tree's view of the model: folders only (the tree) or every item
// (the list), sorted by the column's raw value, files kept by a live name filter (folders always
// stay, so the shown folder and the way to it never drop out).
class CFoundItemsProxy : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  CFoundItemsProxy(CFoundTreeModel& model, bool foldersOnly, QObject* parent = nullptr);
  // Files whose name holds the text, whatever its case; empty keeps every file.
  virtual void SetNameFilter(const QString& text);
  const QString& NameFilterText() const { return NameFilter; }
  CNode* NodeAt(const QModelIndex& index) const;
  QModelIndex IndexOf(const CNode* node) const;

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

  CFoundTreeModel& Model;

 private:
  bool FoldersOnly;
  QString NameFilter;
};

}  // namespace ornavel
