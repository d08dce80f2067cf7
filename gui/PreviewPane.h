// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Beside the list or the grid: the current item's picture and properties, its check box, and
// Previous and Next, which move the view's current item.

#include <QPersistentModelIndex>
#include <QPointer>
#include <QWidget>

class QAbstractItemView;
class QCheckBox;
class QLabel;
class QPushButton;

namespace ornavel {

class CFoundItemsProxy;
class CNode;
class CThumbnailLoader;

class CPreviewPane : public QWidget {
  Q_OBJECT
 public:
  CPreviewPane(CFoundItemsProxy& proxy, CThumbnailLoader& loader, QWidget* parent = nullptr);
  // The view whose current item is shown (the list and the grid share their selection).
  void Follow(QAbstractItemView* view);
  void Previous() { Move(-1); }
  void Next() { Move(1); }
  CNode* ShownItem() const;
  QLabel* Picture() const { return Picture_; }
  QCheckBox* Tick() const { return Tick_; }
  QPushButton* PreviousItem() const { return PreviousButton; }
  QPushButton* NextItem() const { return NextButton; }

 private:
  void Show(const QModelIndex& current);
  void ShowPicture();
  void ShowTick();
  void Move(int step);

  CFoundItemsProxy& Proxy;
  CThumbnailLoader& Loader;
  QPointer<QAbstractItemView> View;
  QPersistentModelIndex Shown;
  QMetaObject::Connection Following;
  QLabel* Picture_;
  QLabel* Properties;
  QCheckBox* Tick_;
  QPushButton* PreviousButton;
  QPushButton* NextButton;
};

}  // namespace ornavel
