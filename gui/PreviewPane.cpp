// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/PreviewPane.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "gui/FoundTreeModel.h"
#include "gui/ThumbnailLoader.h"

namespace ornavel {

// Shows the current item of the list in detail: its picture, its column values and its check box,
// with buttons to step to the neighbouring items. Follow ties the pane to a view, and each change
// of that view's current item reaches Show, which refreshes everything from the proxy. Move only
// changes the view's current item, so the pane follows by the same path as a click in the list.
// Ticks are written to the proxy and read back from it, and pictures arrive later through the
// loader's Ready signal.
CPreviewPane::CPreviewPane(CFoundItemsProxy& proxy, CThumbnailLoader& loader, QWidget* parent)
    : QWidget(parent),
      Proxy(proxy),
      Loader(loader),
      Picture_(new QLabel(this)),
      Properties(new QLabel(this)),
      Tick_(new QCheckBox(tr("Recover this item"), this)),
      PreviousButton(new QPushButton(tr("&Previous Item"), this)),
      NextButton(new QPushButton(tr("N&ext Item"), this)) {
  setObjectName("previewPane");
  Picture_->setObjectName("panePicture");
  Picture_->setAlignment(Qt::AlignCenter);
  Picture_->setMinimumSize(loader.Box() / 2);
  Picture_->setAccessibleName(tr("Picture"));
  Properties->setObjectName("paneProperties");
  Properties->setAccessibleName(tr("Properties"));
  Properties->setTextFormat(Qt::RichText);
  Properties->setWordWrap(true);
  Properties->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  Properties->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Tick_->setObjectName("paneTick");
  PreviousButton->setObjectName("panePrevious");
  NextButton->setObjectName("paneNext");
  for (QPushButton* button : {PreviousButton, NextButton})
    button->setAutoDefault(false);
  // Beside the buttons' own Alt keys: Alt+Up and Alt+Down anywhere on the page.
  const auto shortcut = [this](QPushButton* button, QKeyCombination keys, int step) {
    auto* key = new QShortcut(QKeySequence(keys), this);
    key->setContext(Qt::WindowShortcut);
    connect(key, &QShortcut::activated, this, [this, step] { Move(step); });
    button->setToolTip(key->key().toString(QKeySequence::NativeText));
    connect(button, &QPushButton::clicked, this, [this, step] { Move(step); });
  };
  shortcut(PreviousButton, Qt::ALT | Qt::Key_Up, -1);
  shortcut(NextButton, Qt::ALT | Qt::Key_Down, 1);
  connect(Tick_, &QCheckBox::clicked, this, [this] {
    if (!Shown.isValid()) return;
    // A folder checked in part is checked whole, as its box in the list is.
    const bool checked = Shown.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    Proxy.setData(Shown, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  });
  connect(&Proxy, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& from, const QModelIndex& to) {
            // Row numbers mean something only under one parent, so the parents are compared first.
            // The change may have come from the list or from a folder above.
            if (Shown.isValid() && Shown.parent() == from.parent() && from.row() <= Shown.row() &&
                Shown.row() <= to.row())
              ShowTick();
          });
  connect(&Proxy, &QAbstractItemModel::modelReset, this, [this] { Show({}); });
  connect(&Loader, &CThumbnailLoader::Ready, this, [this](const CNode* item) {
    // A picture that arrives for another item is ignored here.
    if (item == ShownItem()) ShowPicture();
  });

  auto* moves = new QHBoxLayout;
  moves->addWidget(PreviousButton);
  moves->addWidget(NextButton);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Picture_, 1);
  layout->addWidget(Properties);
  layout->addWidget(Tick_);
  layout->addLayout(moves);
  Show({});
}

// The old connection is cut so that only one view drives the pane. The view must already have its
// model, because setting one gives it a new selection model. The last line takes up the item that
// is current already.
void CPreviewPane::Follow(QAbstractItemView* view) {
  View = view;
  disconnect(Following);
  Following = connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
                      [this](const QModelIndex& current) { Show(current); });
  Show(view->currentIndex());
}

CNode* CPreviewPane::ShownItem() const {
  return Shown.isValid() ? Proxy.NodeAt(Shown) : nullptr;
}

void CPreviewPane::Show(const QModelIndex& current) {
  // The picture of an item moved past is not waited for.
  if (const CNode* before = ShownItem()) Loader.Drop(before);
  Shown = current.isValid() ? current.siblingAtColumn(CFoundTreeModel::kName) : QModelIndex();
  const bool shown = Shown.isValid();
  Tick_->setEnabled(shown);
  PreviousButton->setEnabled(shown && Shown.row() > 0);
  // With five rows, row 4 gives 4 + 1 < 5, which is false, so Next is off at the last one. With
  // nothing shown it stays on, as Move then goes to the first row.
  NextButton->setEnabled(!shown || Shown.row() + 1 < Proxy.rowCount(Shown.parent()));
  // Every column the list has, as the list shows it.
  QString text;
  if (shown) {
    text = "<b>" + Shown.data().toString().toHtmlEscaped() + "</b>";
    // Column 0 is the name, already set in bold above; empty values get no line. Texts are escaped
    // because the label reads them as HTML.
    for (int column = 1; column < Proxy.columnCount(Shown.parent()); ++column) {
      const QString value = Proxy.index(Shown.row(), column, Shown.parent()).data().toString();
      if (value.isEmpty()) continue;
      text += "<br>" + Proxy.headerData(column, Qt::Horizontal).toString().toHtmlEscaped() + ": " +
              value.toHtmlEscaped();
    }
  }
  Properties->setText(text);
  ShowTick();
  ShowPicture();
}

void CPreviewPane::ShowTick() {
  Tick_->setCheckState(Shown.isValid() ? Shown.data(Qt::CheckStateRole).value<Qt::CheckState>()
                                       : Qt::Unchecked);
}

// Cached has three outcomes: no entry means the picture is still loading and Ready will call this
// again; an entry with a pixmap is shown; an entry with a null pixmap falls through to the item's
// icon, as does an item that has no picture.
void CPreviewPane::ShowPicture() {
  const CNode* item = ShownItem();
  if (!item) {
    Picture_->setPixmap({});
    Picture_->setText(tr("No item chosen"));
    return;
  }
  if (CThumbnailLoader::HasPicture(*item)) {
    Loader.Request(*item);
    if (const QPixmap* picture = Loader.Cached(item)) {
      if (!picture->isNull()) {
        Picture_->setPixmap(*picture);
        return;
      }
    } else {
      Picture_->setPixmap({});
      Picture_->setText(tr("Loading the picture…"));
      return;
    }
  }
  const QIcon icon = Shown.data(Qt::DecorationRole).value<QIcon>();
  Picture_->setPixmap(icon.pixmap(Loader.Box() / 4));
}

void CPreviewPane::Move(int step) {
  if (!View) return;
  const QModelIndex current = View->currentIndex();
  const QModelIndex parent = current.isValid() ? current.parent() : View->rootIndex();
  // Without a current item either direction starts at row 0 of the folder the view shows. Steps
  // past the first or last row do nothing, which the shortcuts rely on, as they work even while
  // the buttons are disabled.
  const int row = current.isValid() ? current.row() + step : 0;
  if (row < 0 || row >= Proxy.rowCount(parent)) return;
  const QModelIndex next = Proxy.index(row, CFoundTreeModel::kName, parent);
  View->setCurrentIndex(next);
  View->scrollTo(next);
}

}  // namespace ornavel
