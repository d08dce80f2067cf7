// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The results page's search: items by name pattern, size and date, one hit at a time.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "tree/Node.h"

namespace ornavel {

// The whole name against a pattern where "*" matches any run of characters and "?" any one.
// Without matchCase, ASCII letters match either case.
bool MatchesPattern(std::string_view name, std::string_view pattern, bool matchCase);

enum class ESizeRelation { AtLeast, AtMost };
enum class EDateKind { Accessed, Created };

struct SFindQuery {
  std::string Pattern;
  bool MatchCase = false;
  // Folders are never hits by size; a file of exactly LimitBytes is a hit for neither relation.
  bool BySize = false;
  ESizeRelation Relation = ESizeRelation::AtMost;
  uint64_t LimitBytes = 1024;
  // Both DOS dates included.
  bool ByDate = false;
  EDateKind DateKind = EDateKind::Accessed;
  uint16_t FromDate = 0;
  uint16_t ToDate = 0;
};

// A DOS date (bits 15-9 years since 1980, 8-5 month, 4-0 day).
uint16_t DosDate(int year, int month, int day);

// Find and Find Next: each call returns the next item not returned before, searching depth first
// from the root's first child in list order. After the last hit the search is over: the next call
// returns nothing and forgets the hits, until Start is called again.
class CFindSearch {
 public:
  void Start(SFindQuery query);
  bool Started() const { return Active; }
  CNode* Next(CNode* root);
  const SFindQuery& Query() const { return Query_; }

 private:
  bool IsHit(const CNode& node) const;

  SFindQuery Query_;
  std::unordered_set<const CNode*> Found;
  bool Active = false;
};

}  // namespace ornavel
