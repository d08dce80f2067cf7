// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The help window: our HTML pages, opened at a topic.

#include <QDialog>

class QTextBrowser;

namespace ornavel {

class CHelpWindow : public QDialog {
  Q_OBJECT
 public:
  explicit CHelpWindow(QWidget* parent = nullptr);
  // Shows the topic ("overview" for "overview.html"); a page saying so when it is missing.
  void ShowTopic(const QString& topic);
  QString CurrentTopic() const { return Topic; }
  // The one help window of the program, raised and turned to the topic.
  static CHelpWindow* Open(const QString& topic, QWidget* parent);

 private:
  QTextBrowser* Browser;
  QString Topic;
};

}  // namespace ornavel
