// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/HelpWindow.h"

#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "gui/Skin.h"

namespace ornavel {

// Shows the HTML help pages built into the program's resources in one shared window that leaves
// the rest of the program usable. Open makes or reuses that window and hands the topic to
// ShowTopic, which turns the browser to the page or to a notice in its place. The Contents button
// goes the same way with the topic "index".
CHelpWindow::CHelpWindow(QWidget* parent) : QDialog(parent), Browser(new QTextBrowser(this)) {
  setObjectName("helpWindow");
  setWindowTitle(tr("Ornavel Help"));
  setFont(PageFont());
  Browser->setObjectName("helpBrowser");
  Browser->setAccessibleName(tr("Help topic"));
  Browser->setSearchPaths({":/help"});
  Browser->setOpenExternalLinks(true);
  auto* home = new QPushButton(tr("&Contents"), this);
  connect(home, &QPushButton::clicked, this, [this] { ShowTopic("index"); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Browser);
  layout->addWidget(home, 0, Qt::AlignLeft);
  resize(720, 560);
}

void CHelpWindow::ShowTopic(const QString& topic) {
  Topic = topic;
  const QString page = ":/help/" + topic + ".html";
  if (QFile::exists(page)) {
    // The file check takes ":/help/index.html", but the browser needs the URL form,
    // "qrc:/help/index.html".
    Browser->setSource(QUrl("qrc" + page));
    return;
  }
  Browser->setHtml(tr("<h2>Topic not found</h2><p>The help page <b>%1"
                      "</b> is not part of this build of Ornavel.</p>")
                       .arg(topic.toHtmlEscaped()));
}

CHelpWindow* CHelpWindow::Open(const QString& topic, QWidget* parent) {
  // The window deletes itself on close, or goes with its parent; QPointer then turns null, so the
  // next call builds a new one.
  static QPointer<CHelpWindow> window;
  if (!window) {
    window = new CHelpWindow(parent ? parent->window() : nullptr);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::NonModal);
  }
  window->ShowTopic(topic);
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

}  // namespace ornavel
