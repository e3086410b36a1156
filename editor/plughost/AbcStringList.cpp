#include "AbcStringList.h"

#include "core/NumberText.h"

std::string AsciiUpper(const std::string& S) {
  std::string r = S;
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string TAbcStringlist::KeyOf(const std::string& S) const { return FoldCase ? AsciiUpper(S) : S; }

std::string TAbcStringlist::StoredKey(int32_t Index) const {
  const std::string& s = FItems[Index].Text;
  return FoldCase && !FStoreFolded ? AsciiUpper(s) : s;
}

bool TAbcStringlist::Search(const std::string& Key, int32_t& Mid) const {
  int32_t lo = 0, hi = Count() - 1;
  for (;;) {
    // The upper middle: an item goes behind its equals' neighbours.
    Mid = lo + (hi - lo + 1) / 2;
    if (Mid == Count() || lo > hi) return false;
    const int c = StoredKey(Mid).compare(Key);
    if (c < 0)
      lo = Mid + 1;
    else if (c > 0)
      hi = Mid - 1;
    else
      return true;
  }
}

int32_t TAbcStringlist::Add(const std::string& S) {
  if (S.empty()) return -1;
  int32_t mid;
  if (Search(KeyOf(S), mid)) {
    if (Duplicates == TDuplicates::dupIgnore) return -1;
    if (Duplicates == TDuplicates::dupError)
      throw EStringListError("An attempt was made to add a duplicate item to the list");
  }
  FItems.insert(FItems.begin() + mid, TItem{FStoreFolded ? KeyOf(S) : S, nullptr});
  return mid;
}

int32_t TAbcStringlist::AddObject(const std::string& S, std::unique_ptr<TAbcObject> Object) {
  const int32_t i = Add(S);
  if (i >= 0) FItems[i].Object = std::move(Object);
  return i;
}

int32_t TAbcStringlist::Find(const std::string& S) const {
  if (S.empty()) return -1;
  int32_t mid;
  return Search(KeyOf(S), mid) ? mid : -1;
}

void TAbcStringlist::SetStoreFolded(bool Value) {
  FStoreFolded = Value;
  if (Value)
    for (TItem& item : FItems) item.Text = AsciiUpper(item.Text);
}

void ParseVersionString(const std::string& S, std::array<uint16_t, 4>& V) {
  V = {0, 0, 0, 0};
  size_t start = 0;
  for (int part = 0; part < 4 && start <= S.size(); ++part) {
    size_t dot = S.find('.', start);
    if (dot == std::string::npos) dot = S.size();
    V[part] = static_cast<uint16_t>(StrToIntDef(S.substr(start, dot - start), 0));
    start = dot + 1;
  }
}

std::string FormatVersion(const std::string& S) {
  std::array<uint16_t, 4> v;
  ParseVersionString(S, v);
  std::string r = std::to_string(v[0]) + "." + std::to_string(v[1]);
  if (v[2] != 0 || v[3] != 0) r += "." + std::to_string(v[2]);
  if (v[3] != 0) r += "." + std::to_string(v[3]);
  return r;
}
