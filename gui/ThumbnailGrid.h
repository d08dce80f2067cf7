// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The found items as a grid of pictures: a second view of the list's model, its photos drawn from
// a thumbnail loader. Only the items in sight are asked for; those scrolled away before their
// decode began are dropped.

#include <QHash>
#include <QListView>
#include <QPersistentModelIndex>

namespace ornavel {

class CFoundItemsProxy;
class CNode;
class CThumbnailLoader;

class CThumbnailGrid : public QListView {
  Q_OBJECT
 public:
  CThumbnailGrid(CFoundItemsProxy& proxy, CThumbnailLoader& loader, QWidget* parent = nullptr);
  CFoundItemsProxy& Proxy() const { return Proxy_; }
  CThumbnailLoader& Loader() const { return Loader_; }
  // The delegate asks for the picture of an item it draws.
  void Want(const CNode& item, const QModelIndex& index);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CFoundItemsProxy& Proxy_;
  CThumbnailLoader& Loader_;
  QHash<const CNode*, QPersistentModelIndex> Wanted;
};

}  // namespace ornavel
