// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ThumbnailGrid.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

#include "gui/FoundTreeModel.h"
#include "gui/ThumbnailLoader.h"

namespace ornavel {
namespace {

// Each item as its picture, or its icon while the picture comes or when it has none.
class CThumbnailDelegate : public QStyledItemDelegate {
 public:
  explicit CThumbnailDelegate(CThumbnailGrid& grid) : QStyledItemDelegate(&grid), Grid(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    // Pictures are asked for as items are painted, so those never scrolled into view are not
    // requested from here. A null pixmap in the cache also counts as an answer: the item is not
    // asked for again and shows an icon.
    if (CNode* node = Grid.Proxy().NodeAt(index);
        node && CThumbnailLoader::HasPicture(*node) && !Grid.Loader().Cached(node))
      Grid.Want(*node, index);
    QStyledItemDelegate::paint(painter, option, index);
  }

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    // The base fills in the model's icon first; folders and items without a picture keep it,
    // except that media files get a play symbol.
    QStyledItemDelegate::initStyleOption(option, index);
    option->decorationSize = Grid.Loader().Box();
    option->decorationPosition = QStyleOptionViewItem::Top;
    option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
    const CNode* node = Grid.Proxy().NodeAt(index);
    if (!node || node->IsFolder()) return;
    if (const QPixmap* picture = Grid.Loader().Cached(node); picture && !picture->isNull())
      option->icon = QIcon(*picture);
    else if (PreviewKindFor(node->Name) == EPreviewKind::Media)
      option->icon = QApplication::style()->standardIcon(QStyle::SP_MediaPlay);
  }

 private:
  CThumbnailGrid& Grid;
};

}  // namespace

CThumbnailGrid::CThumbnailGrid(CFoundItemsProxy& proxy, CThumbnailLoader& loader, QWidget* parent)
    : QListView(parent), Proxy_(proxy), Loader_(loader) {
  setObjectName("thumbnailGrid");
  setAccessibleName(tr("Thumbnails"));
  setViewMode(QListView::IconMode);
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  setUniformItemSizes(true);
  setWordWrap(true);
  setSpacing(fontMetrics().averageCharWidth());
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setIconSize(loader.Box());
  // Room for the picture and two lines of its name.
  setGridSize(loader.Box() +
              QSize(2 * fontMetrics().averageCharWidth(), 3 * fontMetrics().lineSpacing()));
  // The view does not own its delegate; the delegate's constructor makes the grid its parent,
  // which deletes it.
  setItemDelegate(new CThumbnailDelegate(*this));
  setModel(&proxy);
  connect(&loader, &CThumbnailLoader::Ready, this, [this](const CNode* item) {
    // Takes the item off the waiting list. The persistent index follows its row through sorting
    // and filtering and is invalid once the row is gone, or if the item was not waiting.
    const QPersistentModelIndex index = Wanted.take(item);
    if (index.isValid()) update(index);
  });
  // A new tree: every index asked for is gone.
  connect(&proxy, &QAbstractItemModel::modelReset, this, [this] { Wanted.clear(); });
}

void CThumbnailGrid::Want(const CNode& item, const QModelIndex& index) {
  Loader_.Request(item);
  // Kept only if the loader now holds the request; repeated paints of the same item just replace
  // its entry.
  if (Loader_.Requested(&item)) Wanted.insert(&item, QPersistentModelIndex(index));
}

void CThumbnailGrid::paintEvent(QPaintEvent* event) {
  QListView::paintEvent(event);
  // What is out of sight now need not be decoded.
  const QRect shown = viewport()->rect();
  // Runs after the base has painted, when the delegate has added what it needs. An item leaves the
  // list when its row is gone, scrolled away or in another folder; painting it again asks for it
  // anew.
  for (auto it = Wanted.begin(); it != Wanted.end();) {
    if (!it.value().isValid() || !visualRect(it.value()).intersects(shown) ||
        it.value().parent() != rootIndex()) {
      Loader_.Drop(it.key());
      it = Wanted.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace ornavel
