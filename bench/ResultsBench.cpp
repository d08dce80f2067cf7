// SPDX-License-Identifier: GPL-3.0-or-later
// The results page at scale, offscreen: 50,000 found items opened on the page, sorted and ticked,
// and ticks in a chain of folders 100,000 deep against the per-folder recount the page did before.
// Prints figures and ratios; bench/run-results-bench.sh builds and runs it.

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>
#include <cstdio>
#include <vector>

#include "gui/FilterBar.h"
#include "gui/FoundTreeModel.h"
#include "gui/ResultsFilter.h"
#include "gui/ResultsPage.h"
#include "gui/Wizard.h"
#include "pages/ResultsChecks.h"

using namespace ornavel;

namespace {

class CQuietPrompter : public IPrompter {
 public:
  EAnswer Show(std::string_view, std::string_view, EIcon, EButtons) override { return EAnswer::No; }
};

CNode* NewNode(CNode* parent, std::string name, bool folder) {
  auto* node = new CNode;
  node->SetName(std::move(name));
  node->Flags = folder ? kNodeFolder : 0;
  node->Size = folder ? 0 : 1'000'000;
  node->Checked = 0;
  if (parent) parent->InsertChild(node);
  return node;
}

// Root / JPG / file#1.JPG ... file#N.JPG, as a carved scan leaves them.
CNode* FlatTree(int items) {
  CNode* root = NewNode(nullptr, "Root", true);
  CNode* jpg = NewNode(root, "JPG", true);
  for (int i = 1; i <= items; ++i) {
    CNode* file = NewNode(jpg, "file#" + std::to_string(i) + ".JPG", false);
    file->Start = uint64_t(i) * 64;
  }
  return root;
}

// Root / level / level / ... (depth folders) / deep.jpg; returns the file.
CNode* Chain(CFoundTree& tree, int depth) {
  CNode* up = NewNode(nullptr, "Root", true);
  tree.Reset(up);
  for (int i = 0; i < depth; ++i)
    up = NewNode(up, "level", true);
  return NewNode(up, "deep.jpg", false);
}

double Ms(QElapsedTimer& timer) {
  return timer.nsecsElapsed() / 1e6;
}

// A tick at the bottom of the chain through the model: the states of every changed row.
double ModelTick(int depth) {
  CFoundTree tree;
  CNode* deep = Chain(tree, depth);
  CFoundTreeModel model;
  model.Reset(tree.Root(), false);
  QElapsedTimer timer;
  timer.start();
  model.ToggleNode(deep);
  return Ms(timer);
}

// The same tick as the page did it before: the marks set, then every folder's state recounted
// from its children, recursively.
double RecountTick(int depth) {
  CFoundTree tree;
  CNode* deep = Chain(tree, depth);
  std::vector<CNode*> folders{tree.Root()};
  ForEachBelow(tree.Root(), [&](CNode* node) {
    if (node->IsFolder()) folders.push_back(node);
  });
  QElapsedTimer timer;
  timer.start();
  ToggleItem(deep);
  int checked = 0;
  for (CNode* folder : folders)
    checked += CheckStateOf(folder) == ECheckState::Checked;
  const double ms = Ms(timer);
  if (checked != int(folders.size())) std::printf("  (recount disagrees)\n");
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  CActivityLog log;
  CQuietPrompter prompter;

  std::printf("50,000 found items in one folder (offscreen):\n");
  {
    CWizard wizard(log, prompter);
    wizard.Recovery.Mode = ERecoveryMode::Advanced;
    wizard.Recovery.Tree.Reset(FlatTree(50'000));
    QElapsedTimer timer;
    timer.start();
    CResultsPage page(wizard, true);
    page.show();
    page.FirstDisplay();
    QApplication::processEvents();
    std::printf("  page opened and filled:          %8.1f ms\n", Ms(timer));
    CNode* jpg = wizard.Recovery.Tree.Root()->FirstChild;
    timer.restart();
    page.ShowFolder(jpg);
    page.ItemList()->sortByColumn(CFoundTreeModel::kName, Qt::AscendingOrder);
    QApplication::processEvents();
    std::printf("  folder of 50,000 shown, sorted:  %8.1f ms\n", Ms(timer));
    timer.restart();
    page.ItemList()->sortByColumn(CFoundTreeModel::kSize, Qt::DescendingOrder);
    QApplication::processEvents();
    std::printf("  sorted again by size:            %8.1f ms\n", Ms(timer));
    // The filters over the 50,000, the name filter a key at a time.
    auto& filter = *qobject_cast<CResultsFilter*>(page.ItemList()->model());
    timer.restart();
    filter.SetFilter({.CompleteOnly = true, .MinSize = 10'000});
    QApplication::processEvents();
    std::printf("  complete only, 10 KB, on:        %8.1f ms\n", Ms(timer));
    timer.restart();
    for (const char* typed : {"f", "fi", "fil", "file#1", "file#12"})
      filter.SetNameFilter(typed);
    QApplication::processEvents();
    std::printf("  name filter, five keys:          %8.1f ms\n", Ms(timer));
    timer.restart();
    page.FilterBar()->Clear();
    filter.SetNameFilter({});
    QApplication::processEvents();
    std::printf("  every filter off:                %8.1f ms\n", Ms(timer));
    timer.restart();
    page.Toggle(jpg);
    QApplication::processEvents();
    std::printf("  tick on the folder:              %8.1f ms\n", Ms(timer));
    timer.restart();
    page.Toggle(jpg->FirstChild);
    QApplication::processEvents();
    std::printf("  tick on one item:                %8.1f ms\n", Ms(timer));
  }

  for (int depth : {50'000, 100'000}) {
    std::printf("A chain of folders %d deep on the page (offscreen):\n", depth);
    CWizard wizard(log, prompter);
    wizard.Recovery.Mode = ERecoveryMode::Formatted;
    CNode* deep = Chain(wizard.Recovery.Tree, depth);
    QElapsedTimer timer;
    timer.start();
    CResultsPage page(wizard, true);
    page.show();
    page.FirstDisplay();
    QApplication::processEvents();
    std::printf("  page opened and filled:          %8.1f ms\n", Ms(timer));
    timer.restart();
    page.Toggle(deep);
    QApplication::processEvents();
    std::printf("  tick at the bottom:              %8.1f ms\n", Ms(timer));
    timer.restart();
    page.Toggle(wizard.Recovery.Tree.Root()->FirstChild);
    QApplication::processEvents();
    std::printf("  tick on the top folder:          %8.1f ms\n", Ms(timer));
    timer.restart();
    page.ShowFolder(deep->Parent);
    QApplication::processEvents();
    std::printf("  the deepest folder shown:        %8.1f ms\n", Ms(timer));
    timer.restart();
    page.Toggle(deep->Parent);
    QApplication::processEvents();
    std::printf("  tick there, its tree open:       %8.1f ms\n", Ms(timer));
  }

  std::printf("A tick at the bottom of a chain of folders:\n");
  std::printf("  %8s %14s %14s\n", "depth", "model (ms)", "recount (ms)");
  double previousModel = 0, previousRecount = 0;
  for (int depth : {4'000, 8'000, 16'000, 32'000, 100'000}) {
    const double model = ModelTick(depth);
    // The recursive recount overflows the stack long before a million levels; kept to 32k here.
    const double recount = depth <= 32'000 ? RecountTick(depth) : 0;
    if (recount > 0)
      std::printf("  %8d %14.2f %14.2f", depth, model, recount);
    else
      std::printf("  %8d %14.2f %14s", depth, model, "-");
    if (previousModel > 0 && recount > 0)
      std::printf("   depth doubled: model x%.1f, recount x%.1f", model / previousModel,
                  recount / previousRecount);
    std::printf("\n");
    previousModel = model;
    previousRecount = recount;
  }
  return 0;
}
