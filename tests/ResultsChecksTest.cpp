// SPDX-License-Identifier: GPL-3.0-or-later
// The results page's kept check states against the tree's own click rules, on random trees, and
// on a chain of folders a million deep (no recursion).

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "pages/ResultsChecks.h"

namespace ornavel {
namespace {

std::vector<CNode*> NodesOf(CNode* root) {
  std::vector<CNode*> nodes{root};
  ForEachBelow(root, [&](CNode* node) { nodes.push_back(node); });
  return nodes;
}

// Folders and files hung under random earlier folders, some marked; some folders stay empty.
// A folder with items is marked when one of them is, as clicks leave them.
CNode* RandomTree(std::mt19937& random, int count) {
  auto* root = new CNode;
  root->Flags = kNodeFolder;
  root->Checked = 0;
  std::vector<CNode*> folders{root};
  for (int i = 0; i < count; ++i) {
    auto* node = new CNode;
    node->Flags = random() % 3 == 0 ? kNodeFolder : 0;
    node->Checked = random() % 4 == 0;
    folders[random() % folders.size()]->InsertChild(node);
    if (node->IsFolder()) folders.push_back(node);
  }
  const std::vector<CNode*> nodes = NodesOf(root);
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
    if ((*it)->FirstChild) {
      (*it)->Checked = 0;
      for (CNode* child = (*it)->FirstChild; child; child = child->Next)
        (*it)->Checked |= child->Checked;
    }
  return root;
}

TEST(CheckStates, EveryClickAgreesWithTheTreesRules) {
  std::mt19937 random(7);
  for (int tree = 0; tree < 40; ++tree) {
    CFoundTree kept(RandomTree(random, 60));
    CFoundTree reference(CopyTree(kept.Root()));
    const std::vector<CNode*> nodes = NodesOf(kept.Root());
    const std::vector<CNode*> same = NodesOf(reference.Root());
    CCheckStates states;
    states.Build(kept.Root());
    for (int click = 0; click < 30; ++click) {
      const size_t at = random() % nodes.size();
      std::vector<ECheckState> before;
      std::vector<uint8_t> marks;
      for (CNode* node : nodes) {
        before.push_back(states.State(node));
        marks.push_back(node->Checked);
      }
      const std::vector<CNode*> changed = states.Toggle(nodes[at]);
      ToggleItem(same[at]);
      for (size_t i = 0; i < nodes.size(); ++i) {
        ASSERT_EQ(nodes[i]->Checked, same[i]->Checked) << "tree " << tree << " click " << click;
        ASSERT_EQ(states.State(nodes[i]), CheckStateOf(same[i]))
            << "tree " << tree << " click " << click;
      }
      // Every ancestor whose box changed is named; the rest are not.
      for (CNode* up = nodes[at]->Parent; up; up = up->Parent) {
        const size_t i = std::find(nodes.begin(), nodes.end(), up) - nodes.begin();
        const bool named = std::find(changed.begin(), changed.end(), up) != changed.end();
        ASSERT_EQ(named, states.State(up) != before[i] || up->Checked != marks[i]);
      }
    }
    // Each child's place among its parent's children, in list order.
    for (CNode* node : nodes) {
      int row = 0;
      for (CNode* child = node->FirstChild; child; child = child->Next)
        ASSERT_EQ(states.Row(child), row++);
      ASSERT_EQ(states.Children(node).size(), size_t(row));
    }
  }
}

TEST(CheckStates, AMillionDeepChainBuildsAndTicksWithoutRecursion) {
  auto* root = new CNode;
  root->Flags = kNodeFolder;
  CFoundTree tree(root);
  CNode* up = root;
  for (int i = 0; i < 1'000'000; ++i) {
    auto* folder = new CNode;
    folder->Flags = kNodeFolder;
    up->InsertChild(folder);
    up = folder;
  }
  auto* file = new CNode;
  up->InsertChild(file);
  for (CNode* node : NodesOf(root))
    node->Checked = 0;
  CCheckStates states;
  states.Build(root);
  EXPECT_EQ(states.Toggle(file).size(), 1'000'001u);
  EXPECT_EQ(states.State(root), ECheckState::Checked);
  EXPECT_TRUE(root->Checked);
  states.Toggle(root->FirstChild);
  EXPECT_FALSE(file->Checked);
  EXPECT_FALSE(root->Checked);
  EXPECT_EQ(states.State(root), ECheckState::Unchecked);
}

}  // namespace
}  // namespace ornavel
