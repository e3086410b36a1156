#pragma once
// A list of (text, object) items kept in ascending order by its own binary
// search on insertion, with optional case folding, and the short display form
// of a dotted version number.
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The base of the objects a list item may own.
class TAbcObject {
 public:
  virtual ~TAbcObject() = default;
};

class EStringListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };

class TAbcStringlist {
 public:
  // FoldCase: keys compare upper-cased (plain ASCII). StoreFolded: items are
  // stored upper-cased.
  bool FoldCase = true;
  TDuplicates Duplicates = TDuplicates::dupIgnore;

  // Inserts S in order; the index, or -1 when nothing was added (an empty
  // text, or an equal key under dupIgnore). dupError throws EStringListError.
  int32_t Add(const std::string& S);
  // Add, then hands Object to the new item; Object is freed when nothing
  // was added.
  int32_t AddObject(const std::string& S, std::unique_ptr<TAbcObject> Object);
  // The index of an item whose key equals S's key, or -1.
  int32_t Find(const std::string& S) const;

  bool StoreFolded() const { return FStoreFolded; }
  // True upper-cases every stored item.
  void SetStoreFolded(bool Value);

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  const std::string& Strings(int32_t Index) const { return FItems.at(Index).Text; }
  TAbcObject* Objects(int32_t Index) const { return FItems.at(Index).Object.get(); }
  void Clear() { FItems.clear(); }

 private:
  struct TItem {
    std::string Text;
    std::unique_ptr<TAbcObject> Object;
  };
  std::string KeyOf(const std::string& S) const;
  std::string StoredKey(int32_t Index) const;
  // The binary search of Add and Find: true with Mid at an equal key, else
  // false with Mid at the insertion point.
  bool Search(const std::string& Key, int32_t& Mid) const;

  bool FStoreFolded = true;
  std::vector<TItem> FItems;
};

// Plain ASCII upper-casing.
std::string AsciiUpper(const std::string& S);

// Up to four "."-separated parts, each a decimal number (0 when not) cut to
// 16 bits; missing parts are 0.
void ParseVersionString(const std::string& S, std::array<uint16_t, 4>& V);
// "major.minor", then the third and fourth parts only when needed.
std::string FormatVersion(const std::string& S);
