// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/FoundTreeModel.h"

#include <QApplication>
#include <QDateTime>
#include <QStyle>
#include <vector>

#include "platform/ByteSize.h"
#include "tree/ItemPieces.h"

namespace ornavel {
namespace {

// Presents a tree of CNode items to Qt's views, with check states and photo facts, and adds a
// proxy that sorts and filters it. An index carries its CNode pointer, so the nodes must live
// until Reset replaces the tree; rows, child lists and check states come from States. A background
// thread reads the photo facts and posts them in batches to the model's own thread, which adds
// them to Facts; Reset and the destructor wait for that thread first. For sorting, data gives raw
// values under kSortRole, and the proxy's lessThan compares those instead of the shown texts.
Qt::CheckState QtState(ECheckState state) {
  return state == ECheckState::Checked  ? Qt::Checked
         : state == ECheckState::Partly ? Qt::PartiallyChecked
                                        : Qt::Unchecked;
}

// The date a list shows: when the item was made, else when it was last read.
uint16_t ShownDate(const CNode& node) {
  return node.CreatedDate ? node.CreatedDate : node.AccessedDate;
}

// Unpacks a DOS date: the year since 1980 in the top seven bits, then four bits of month and five
// of day. 22127 is 43, 3 and 15, shown as 2023-03-15. Zero means no date and gives an empty text.
QString DateText(uint16_t date) {
  if (date == 0) return {};
  return QString::asprintf("%d-%02d-%02d", 1980 + (date >> 9), (date >> 5) & 15, date & 31);
}

// The same unpacking, but a month or day that does not exist gives an invalid QDate, where
// DateText prints the numbers as they are.
QDate DosDate(uint16_t date) {
  return date == 0 ? QDate() : QDate(1980 + (date >> 9), (date >> 5) & 15, date & 31);
}

// The camera's clock reading as written, with no time zone to move it.
QDateTime TakenDateTime(int64_t seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

}  // namespace

CFoundTreeModel::CFoundTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

CFoundTreeModel::~CFoundTreeModel() {
  // The thread uses this object, and destroying a std::thread that is still joinable ends the
  // program.
  StopPhotoFacts();
}

void CFoundTreeModel::Reset(CNode* root, bool carved) {
  // First of all, because the thread reads the old nodes. It also makes batches already posted
  // stale, so none of them can refill Facts with old nodes after the clear.
  StopPhotoFacts();
  beginResetModel();
  Facts.clear();
  States.Build(root);
  Carved_ = carved;
  endResetModel();
}

CNode* CFoundTreeModel::NodeAt(const QModelIndex& index) const {
  return index.isValid() ? static_cast<CNode*>(index.internalPointer()) : nullptr;
}

// Takes over source and moves it into the thread, which alone reads from it. The file list is
// gathered here, before the thread starts, so the thread never walks the tree.
void CFoundTreeModel::StartPhotoFacts(std::unique_ptr<CStorageMedia> source) {
  StopPhotoFacts();
  std::vector<const CNode*> files;
  ForEachBelow(Root(), [&](CNode* node) {
    if (!node->IsFolder()) files.push_back(node);
  });
  const unsigned generation = ++FactsGeneration;
  // Lowered only after StopPhotoFacts has joined the previous thread, which could otherwise miss
  // its order to stop.
  FactsStop = false;
  // The tree's shape and the items' places stay as they are until Reset, which waits for this.
  FactsReader =
      std::thread([this, generation, source = std::move(source), files = std::move(files)] {
        // Groups the results so that the views are not sent an event for each file. 150 files that
        // all have facts arrive as 64, 64 and 22; when stopped early, the unfinished batch is
        // dropped.
        constexpr size_t kBatch = 64;
        auto batch = std::make_shared<CPhotoFactsTable>();
        for (size_t i = 0; i < files.size() && !FactsStop; ++i) {
          if (std::optional<SPhotoFacts> facts = ReadPhotoFacts(*source, *files[i]))
            (*batch)[files[i]] = std::move(*facts);
          if (batch->size() == kBatch || (i + 1 == files.size() && !batch->empty())) {
            // Queued, so the inner function runs in the model's thread. The generation is compared
            // there, when the batch is delivered, not when it is posted.
            QMetaObject::invokeMethod(
                this,
                [this, generation, batch] {
                  if (generation == FactsGeneration) AddPhotoFacts(std::move(*batch));
                },
                Qt::QueuedConnection);
            // The posted call still holds the old table, so the thread must go on with a new one.
            batch = std::make_shared<CPhotoFactsTable>();
          }
        }
      });
}

// Waits for the file being read to finish, then moves the generation on, so a batch posted but not
// yet delivered is ignored. Does no harm when no thread is running.
void CFoundTreeModel::StopPhotoFacts() {
  FactsStop = true;
  if (FactsReader.joinable()) FactsReader.join();
  ++FactsGeneration;
}

void CFoundTreeModel::AddPhotoFacts(CPhotoFactsTable facts) {
  const QList<int> roles{Qt::DisplayRole, kSortRole};
  for (auto& entry : facts) {
    const CNode* node = entry.first;
    Facts[node] = std::move(entry.second);
    // One range covers the photo columns, so kDimensions has to lie between kTaken and kCamera.
    emit dataChanged(IndexOf(node, kTaken), IndexOf(node, kCamera), roles);
  }
  emit FactsChanged();
}

const SPhotoFacts* CFoundTreeModel::FactsOf(const CNode* node) const {
  const auto found = Facts.find(node);
  return found == Facts.end() ? nullptr : &found->second;
}

// The camera's date comes first; a TakenAt of 0 means none was found, and the date from the file
// system is used.
QDate CFoundTreeModel::ItemDate(const CNode* node) const {
  if (const SPhotoFacts* facts = FactsOf(node); facts && facts->TakenAt != 0)
    return TakenDateTime(facts->TakenAt).date();
  return DosDate(ShownDate(*node));
}

QModelIndex CFoundTreeModel::IndexOf(const CNode* node, int column) const {
  if (!node) return {};
  // The root is the single top-level item, so its row is 0 without asking States. A negative row
  // means the node has no place in the list and gives an invalid index.
  const int row = node == Root() ? 0 : States.Row(node);
  return row < 0 ? QModelIndex() : createIndex(row, column, const_cast<CNode*>(node));
}

// Announces what States.Set changed: the node, the children of each folder below it as one range
// per folder, then the ancestors. A folder of 1000 files thus costs one signal for its files. Only
// the check-state role is named, so the proxy need not sort or filter again.
void CFoundTreeModel::SetNodeChecked(CNode* node, bool checked) {
  const std::vector<CNode*> ancestors = States.Set(node, checked);
  const QList<int> roles{Qt::CheckStateRole};
  const QModelIndex at = IndexOf(node);
  emit dataChanged(at, at, roles);
  const auto childrenChanged = [&](CNode* folder) {
    const std::vector<CNode*>& children = States.Children(folder);
    // front and back must not be called on an empty list.
    if (children.empty()) return;
    emit dataChanged(IndexOf(children.front()), IndexOf(children.back()), roles);
  };
  childrenChanged(node);
  ForEachBelow(node, childrenChanged);
  for (CNode* up : ancestors) {
    const QModelIndex index = IndexOf(up);
    emit dataChanged(index, index, roles);
  }
  emit ChecksChanged();
}

QModelIndex CFoundTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= kColumns) return {};
  // An invalid parent stands for the level above the tree, which holds one row, the root.
  if (!parent.isValid()) return row == 0 && Root() ? createIndex(0, column, Root()) : QModelIndex();
  // Only cells of the first column have children; rowCount has to agree with this.
  if (parent.column() != 0) return {};
  const std::vector<CNode*>& children = States.Children(NodeAt(parent));
  if (size_t(row) >= children.size()) return {};
  return createIndex(row, column, children[row]);
}

QModelIndex CFoundTreeModel::parent(const QModelIndex& child) const {
  const CNode* node = NodeAt(child);
  // Stops at the root, whose parent is the invalid index, without looking at its Parent.
  if (!node || node == Root()) return {};
  return IndexOf(node->Parent);
}

int CFoundTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return Root() ? 1 : 0;
  if (parent.column() != 0) return 0;
  return static_cast<int>(States.Children(NodeAt(parent)).size());
}

int CFoundTreeModel::columnCount(const QModelIndex&) const {
  return kColumns;
}

QVariant CFoundTreeModel::data(const QModelIndex& index, int role) const {
  const CNode* node = NodeAt(index);
  if (!node) return {};
  // False for the root as well as for folders, so neither shows a size, an end or a place.
  const bool file = !node->IsFolder() && node != Root();
  switch (index.column()) {
    case kName:
      if (role == Qt::DisplayRole)
        return node == Root() ? tr("Root") : QString::fromStdString(node->Name);
      if (role == kSortRole) return QString::fromStdString(node->Name);
      if (role == Qt::CheckStateRole) return QtState(States.State(node));
      if (role == Qt::DecorationRole)
        return QApplication::style()->standardIcon(file ? QStyle::SP_FileIcon : QStyle::SP_DirIcon);
      if (role == Qt::ToolTipRole && file) return tr("Double click file to preview");
      break;
    case kSize:
      if (role == Qt::DisplayRole && file)
        return QString::fromStdString(FormatByteSize(node->Size));
      if (role == Qt::ToolTipRole && file) return tr("%1 bytes").arg(node->Size);
      if (role == kSortRole) return qulonglong(file ? node->Size : 0);
      if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
      break;
    case kDate:
      if (role == Qt::DisplayRole) return DateText(ShownDate(*node));
      if (role == Qt::ToolTipRole && (node->CreatedDate || node->AccessedDate))
        return tr("Created %1, accessed %2")
            .arg(node->CreatedDate ? DateText(node->CreatedDate) : tr("unknown"),
                 node->AccessedDate ? DateText(node->AccessedDate) : tr("unknown"));
      if (role == kSortRole) return uint(ShownDate(*node));
      break;
    case kCompleteness:
      // A deleted file whose clusters a live file took says which.
      if (role == Qt::DisplayRole && file && (node->Flags & kNodeOverwritten)) {
        // The name lookup may be unset or find no owner; the text then says just "overwritten".
        const std::string owner = OverwriterNames ? OverwriterNames(*node) : std::string();
        return owner.empty() ? tr("overwritten")
                             : tr("overwritten by %1").arg(QString::fromStdString(owner));
      }
      // An overwritten file gets here only for kSortRole, so it is sorted by how its end was found
      // and not by the text shown.
      if ((role == Qt::DisplayRole || role == kSortRole) && file) {
        if (node->End == EItemEnd::Reassembled)
          return tr("reassembled (%1 pieces)").arg(PieceCount(*node));
        if (node->End == EItemEnd::Cut && node->CutAt != 0)
          return tr("cut at byte %1").arg(node->CutAt);
        return QString(ItemEndText(node->End));
      }
      break;
    case kPlace:
      if (role == Qt::DisplayRole && file && Carved_ && PieceCount(*node) > 1)
        return tr("sector %1, %2 pieces").arg(node->Start).arg(PieceCount(*node));
      if (role == Qt::DisplayRole && file && Carved_) return tr("sector %1").arg(node->Start);
      if (role == kSortRole) return qulonglong(file && Carved_ ? node->Start : 0);
      break;
    case kTaken:
    case kDimensions:
    case kCamera: {
      const SPhotoFacts* facts = FactsOf(node);
      // Without facts the sort value still has the column's type, an empty text for the camera and
      // 0 otherwise, so such items come first in ascending order.
      if (!facts || (role != Qt::DisplayRole && role != kSortRole)) {
        if (role == kSortRole) return index.column() == kCamera ? QVariant(QString()) : 0ULL;
        break;
      }
      const bool sort = role == kSortRole;
      if (index.column() == kTaken) {
        if (facts->TakenAt == 0) return sort ? QVariant(0ULL) : QVariant();
        if (sort) return qulonglong(facts->TakenAt);
        return TakenDateTime(facts->TakenAt).toString("yyyy-MM-dd HH:mm:ss");
      }
      if (index.column() == kDimensions) {
        // Sorts by pixel count, multiplied in 64 bits: 4000 × 3000 is 12000000 and comes after
        // 5000 × 2000 at 10000000.
        if (sort) return qulonglong(facts->Width) * facts->Height;
        if (facts->Width == 0) return {};
        return tr("%1 × %2").arg(facts->Width).arg(facts->Height);
      }
      return QString::fromStdString(facts->Camera);
    }
    default:
      break;
  }
  return {};
}

bool CFoundTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  CNode* node = NodeAt(index);
  if (!node || index.column() != kName || role != Qt::CheckStateRole) return false;
  // Anything but Checked clears the node; a partly checked folder is a result of its children and
  // cannot be set.
  SetNodeChecked(node, value.value<Qt::CheckState>() == Qt::Checked);
  return true;
}

Qt::ItemFlags CFoundTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == kName) flags |= Qt::ItemIsUserCheckable;
  // Spares the views from asking for the children of files and empty folders.
  if (!NodeAt(index)->FirstChild) flags |= Qt::ItemNeverHasChildren;
  return flags;
}

QVariant CFoundTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kName:
      return tr("Name");
    case kSize:
      return tr("Size");
    case kDate:
      return tr("Date");
    // How a carved item's end was found; blank where no scan measured it.
    case kCompleteness:
      return tr("Completeness");
    case kPlace:
      return tr("Where");
    case kTaken:
      return tr("Date taken");
    case kDimensions:
      return tr("Dimensions");
    case kCamera:
      return tr("Camera");
    default:
      return {};
  }
}

CFoundItemsProxy::CFoundItemsProxy(CFoundTreeModel& model, bool foldersOnly, QObject* parent)
    : QSortFilterProxyModel(parent), Model(model), FoldersOnly(foldersOnly) {
  setSourceModel(&model);
  // A click changes only check states: neither the order nor the filter needs a second look.
  setSortRole(CFoundTreeModel::kSortRole);
  setFilterRole(CFoundTreeModel::kSortRole);
}

void CFoundItemsProxy::SetNameFilter(const QString& text) {
  // Setting the same text again would filter every row for nothing.
  if (text == NameFilter) return;
  NameFilter = text;
  invalidateRowsFilter();
}

CNode* CFoundItemsProxy::NodeAt(const QModelIndex& index) const {
  return Model.NodeAt(mapToSource(index));
}

QModelIndex CFoundItemsProxy::IndexOf(const CNode* node) const {
  // Mapped from the root down, one level at a time: the proxy maps a parent before its child,
  // and asked for a deep node at once it would do so recursively.
  std::vector<const CNode*> chain;
  // Ends at the model's root even if that node has a Parent of its own.
  for (const CNode* up = node; up; up = up == Model.Root() ? nullptr : up->Parent)
    chain.push_back(up);
  QModelIndex index;
  // Only the last mapping, node's own, is returned; it is invalid when the filter hides node. A
  // null node gives an empty chain and so an invalid index too.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    index = mapFromSource(Model.IndexOf(*it));
  return index;
}

bool CFoundItemsProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  const CNode* node = Model.NodeAt(Model.index(sourceRow, 0, sourceParent));
  if (!node) return false;
  // Folders pass whatever the name filter says, so a matching file deep in the tree can still be
  // reached; a folder without a match stays visible as well.
  if (node->IsFolder() || node == Model.Root()) return true;
  if (FoldersOnly) return false;
  return NameFilter.isEmpty() ||
         QString::fromStdString(node->Name).contains(NameFilter, Qt::CaseInsensitive);
}

bool CFoundItemsProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const QVariant a = left.data(CFoundTreeModel::kSortRole);
  const QVariant b = right.data(CFoundTreeModel::kSortRole);
  // These columns have text as their sort value; names of carved items go through
  // CompareNumberedNames, the rest are compared without regard to case.
  if (left.column() == CFoundTreeModel::kName || left.column() == CFoundTreeModel::kCompleteness ||
      left.column() == CFoundTreeModel::kCamera) {
    if (Model.Carved() && left.column() == CFoundTreeModel::kName)
      return CompareNumberedNames(a.toString().toStdString(), b.toString().toStdString()) < 0;
    return a.toString().compare(b.toString(), Qt::CaseInsensitive) < 0;
  }
  // The other columns sort by unsigned numbers. A packed date has its year in the top bits, so
  // comparing the numbers gives calendar order.
  return a.toULongLong() < b.toULongLong();
}

}  // namespace ornavel
