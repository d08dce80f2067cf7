// SPDX-License-Identifier: GPL-3.0-or-later
#include "pages/FindItems.h"

#include <utility>

namespace ornavel {
namespace {

// Matches names against wildcard patterns and steps through a tree one hit at a time. Next walks
// the tree from the top on each call, and the set of nodes already returned is what moves the
// search forward. Start has to run first, since it stores the query and empties that set.
char Fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool MatchesPattern(std::string_view name, std::string_view pattern, bool matchCase) {
  // Greedy match with one backtrack point: the last "*" seen and where its run ended.
  size_t n = 0, p = 0;
  size_t starAt = std::string_view::npos, resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' ||
                (matchCase ? pattern[p] == name[n] : Fold(pattern[p]) == Fold(name[n])))) {
      ++p;
      ++n;
    } else if (starAt != std::string_view::npos) {
      // Let the last star take one more character and retry. With "a*bc" on "abbc" the star first
      // takes nothing, "c" fails on the second "b", and the retry from there matches.
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

uint16_t DosDate(int year, int month, int day) {
  // 15 March 2024 gives 44 << 9 | 3 << 5 | 15 = 22639.
  return static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

void CFindSearch::Start(SFindQuery query) {
  Query_ = std::move(query);
  Found.clear();
  Active = true;
}

bool CFindSearch::IsHit(const CNode& node) const {
  if (!MatchesPattern(node.Name, Query_.Pattern, Query_.MatchCase)) return false;
  if (Found.count(&node)) return false;
  if (Query_.BySize) {
    if (node.IsFolder()) return false;
    if (Query_.Relation == ESizeRelation::AtLeast ? node.Size <= Query_.LimitBytes
                                                  : node.Size >= Query_.LimitBytes)
      return false;
  }
  if (Query_.ByDate) {
    const uint16_t date =
        Query_.DateKind == EDateKind::Accessed ? node.AccessedDate : node.CreatedDate;
    // The year sits in the highest bits, so comparing the integers compares the dates.
    if (date < Query_.FromDate || date > Query_.ToDate) return false;
  }
  return true;
}

CNode* CFindSearch::Next(CNode* root) {
  if (!Active) return nullptr;
  CNode* hit = nullptr;
  ForEachBelow(root, [&](CNode* node) {
    if (!hit && IsHit(*node)) hit = node;
  });
  if (hit) {
    Found.insert(hit);
  } else {
    Found.clear();
    Active = false;
  }
  return hit;
}

}  // namespace ornavel
