// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ISO base-media family: QuickTime MOV, MP4, M4V, M4A, M4B and 3GP. All measure by the atom
// walk; they differ in the atoms they know and in how they tell their brand apart.

#include <cstdint>

#include "scan/FileType.h"
#include "scan/Scanner.h"
#include "scan/formats/AtomWalk.h"

namespace ornavel {

// The part the six share: the walk starts at the second atom.
class CIsoMediaScanner : public CScanner {
 public:
  // Relies on an earlier IsHeader call for the same file: the first atom's size comes from the
  // stored field, not from the header passed here.
  uint64_t GetFileSize(const CStorageMedia& source, uint64_t startSector,
                       SectorHead header) override;
  std::string GetPreviewExtension() const override { return "av"; }

 protected:
  // Each IsHeader passes its own verdict through here, so that no format can forget to store the
  // size the walk needs.
  int Start(SectorHead header, bool known);
  // The header test without side effects. The walk is given this and not IsHeader, which would
  // overwrite FirstAtomSize through Start.
  virtual bool Magic(SectorHead header) const = 0;
  // Must name the same set as the format's header test, as it does in all the classes here;
  // otherwise a start could be recognised by an atom the walk does not know.
  virtual EAtomSet Atoms() const { return EAtomSet::Iso; }

 private:
  // Zero until the first Start, then replaced by every later one.
  uint64_t FirstAtomSize = 0;
};

// Accepts what carries none of the MPEG-4 brands Validate looks for, where the other formats each
// require a brand of their own.
class CMovScanner : public CIsoMediaScanner {
 public:
  static bool IsMovHeader(SectorHead header);
  int IsHeader(SectorHead header) override { return Start(header, IsMovHeader(header)); }
  int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) override;
  std::string GetExtension() const override { return "MOV"; }

 private:
  bool Magic(SectorHead header) const override { return IsMovHeader(header); }
  EAtomSet Atoms() const override { return EAtomSet::QuickTime; }
};

// MP4, M4V, M4A and M4B know the same atoms.
class CMpeg4FamilyScanner : public CIsoMediaScanner {
 public:
  // Looks at the atom type and not the brand, so an M4A header passes for all four subclasses
  // until Validate separates them.
  static bool IsIsoHeader(SectorHead header);
  int IsHeader(SectorHead header) override { return Start(header, IsIsoHeader(header)); }

 private:
  bool Magic(SectorHead header) const override { return IsIsoHeader(header); }
};

// Like its three siblings, differs from the family only in Validate and the extension.
class CMP4Scanner : public CMpeg4FamilyScanner {
 public:
  int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) override;
  std::string GetExtension() const override { return "MP4"; }
};

class CM4VScanner : public CMpeg4FamilyScanner {
 public:
  int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) override;
  std::string GetExtension() const override { return "M4V"; }
};

class CM4AScanner : public CMpeg4FamilyScanner {
 public:
  int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) override;
  std::string GetExtension() const override { return "M4A"; }
};

class CM4BScanner : public CMpeg4FamilyScanner {
 public:
  int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) override;
  std::string GetExtension() const override { return "M4B"; }
};

// Derives straight from the shared base because its atom set is neither the default nor
// QuickTime's.
class C3GPScanner : public CIsoMediaScanner {
 public:
  static bool Is3gpHeader(SectorHead header);
  int IsHeader(SectorHead header) override { return Start(header, Is3gpHeader(header)); }
  int Validate(const CStorageMedia& source, uint64_t startSector, SectorHead header) override;
  std::string GetExtension() const override { return "3GP"; }

 private:
  bool Magic(SectorHead header) const override { return Is3gpHeader(header); }
  EAtomSet Atoms() const override { return EAtomSet::ThirdGen; }
};

// The extern declarations give the const definitions external linkage, which they would otherwise
// lack in C++.
extern const SFileType kM4aFormat;
extern const SFileType kM4bFormat;
extern const SFileType kMp4Format;
extern const SFileType kMovFormat;
extern const SFileType k3gpFormat;
extern const SFileType kM4vFormat;

}  // namespace ornavel
