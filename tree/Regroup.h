#pragma once
// The results page's view of a quick or advanced scan: the volume tree regrouped by file type.

#include <string>
#include <vector>

#include "tree/Node.h"

namespace ornavel {

// Makes a new root "Root" with one folder per type extension (in order), moves every file of the
// volume tree into the first folder whose name equals its extension (compared without case),
// names the folders that received files "EXT [n]", drops the empty ones, frees what is left of
// the volume tree and returns the new root.
CNode* RegroupByType(CNode* volumeRoot, const std::vector<std::string>& typeExtensions);

}  // namespace ornavel
