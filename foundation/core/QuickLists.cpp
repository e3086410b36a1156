#include "QuickLists.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

// ---------------------------------------------------------------------------
// TCustomQuickList

TCustomQuickList::TCustomQuickList(bool Ordered) : FOrdered(Ordered) {}

// The derived destructors clear the list (their SetCount and SetCapacity are
// gone by the time this one runs); this frees whatever array is left.
TCustomQuickList::~TCustomQuickList() { std::free(FItems); }

void TCustomQuickList::Clear() {
  SetCount(0);
  SetCapacity(0);
}

void TCustomQuickList::ResetCount() { SetCount(0); }

void TCustomQuickList::CheckIndex(int32_t Index) const {
  assert(0 <= Index && Index < FCount);
  assert(FCount <= FCapacity);
  (void)Index;
}

void* TCustomQuickList::GetItem(int32_t Index) const {
  CheckIndex(Index);
  return FItems[Index];
}

void TCustomQuickList::Grow() {
  SetCapacity(FCapacity <= 64 ? FCapacity + 16 : FCapacity + FCapacity / 4);
}

void TCustomQuickList::Add(void* Item) {
  assert(FCount <= FCapacity);
  if (FCount == FCapacity) Grow();
  FItems[FCount] = Item;
  ++FCount;
}

void TCustomQuickList::Delete(int32_t Index) {
  CheckIndex(Index);
  --FCount;
  if (Index >= FCount) return;
  if (FOrdered)
    std::memmove(&FItems[Index], &FItems[Index + 1],
                 static_cast<size_t>(FCount - Index) * sizeof(void*));
  else
    FItems[Index] = FItems[FCount];
}

int32_t TCustomQuickList::IndexOf(const void* Item) const {
  for (int32_t i = 0; i < FCount; ++i)
    if (FItems[i] == Item) return i;
  return -1;
}

int32_t TCustomQuickList::Remove(const void* Item) {
  const int32_t index = IndexOf(Item);
  if (index >= 0) Delete(index);
  return index;
}

void TCustomQuickList::ResizeItems(int32_t NewCapacity) {
  assert(NewCapacity >= 0);
  if (NewCapacity <= 0) {
    std::free(FItems);
    FItems = nullptr;
    FCapacity = 0;
    return;
  }
  // realloc keeps the old array when it fails, so the list stays as it was.
  void* items = std::realloc(FItems, static_cast<size_t>(NewCapacity) * sizeof(void*));
  if (items == nullptr) throw std::bad_alloc();
  FItems = static_cast<void**>(items);
  FCapacity = NewCapacity;
}

// ---------------------------------------------------------------------------
// TQuickList

TQuickList::TQuickList(bool Ordered) : TCustomQuickList(Ordered) {}

TQuickList::~TQuickList() { Clear(); }

void TQuickList::SetCapacity(int32_t NewCapacity) {
  if (NewCapacity != FCapacity) ResizeItems(NewCapacity);
}

void TQuickList::SetCount(int32_t NewCount) {
  if (NewCount > FCapacity) SetCapacity(NewCount);
  FCount = NewCount;
}

// ---------------------------------------------------------------------------
// TBufList

TBufList::TBufList(int32_t ItemSize, bool Ordered) : TCustomQuickList(Ordered), FItemSize(ItemSize) {
  assert(ItemSize >= 0);
}

TBufList::~TBufList() { Clear(); }

void* TBufList::NewItem() const {
  // malloc(0) may answer nil; a one-byte block keeps nil meaning "no buffer".
  void* item = std::malloc(FItemSize > 0 ? static_cast<size_t>(FItemSize) : 1);
  if (item == nullptr) throw std::bad_alloc();
  return item;
}

void* TBufList::AddRecord() {
  assert(FCount <= FCapacity);
  if (FCount == FCapacity) Grow();
  if (FItems[FCount] == nullptr) FItems[FCount] = NewItem();
  return FItems[FCount++];
}

void TBufList::Delete(int32_t Index) {
  CheckIndex(Index);
  --FCount;
  if (Index >= FCount) return;
  void* deleted = FItems[Index];
  if (FOrdered)
    std::memmove(&FItems[Index], &FItems[Index + 1],
                 static_cast<size_t>(FCount - Index) * sizeof(void*));
  else
    FItems[Index] = FItems[FCount];
  FItems[FCount] = deleted;
}

void TBufList::SetCapacity(int32_t NewCapacity) {
  if (NewCapacity == FCapacity) return;
  const int32_t oldCapacity = FCapacity;
  // Buffers of the slots that go are freed first and their slots emptied, so
  // the list stays whole even if the array cannot be shrunk.
  for (int32_t i = NewCapacity < 0 ? 0 : NewCapacity; i < oldCapacity; ++i) {
    std::free(FItems[i]);
    FItems[i] = nullptr;
  }
  ResizeItems(NewCapacity);
  for (int32_t i = oldCapacity; i < NewCapacity; ++i) FItems[i] = nullptr;
}

void TBufList::SetCount(int32_t NewCount) {
  if (NewCount > FCapacity) SetCapacity(NewCount);
  // Count moves only at the end: when NewItem fails, the buffers made so far
  // wait in the reuse slots and the count is as it was.
  for (int32_t i = FCount; i < NewCount; ++i)
    if (FItems[i] == nullptr) FItems[i] = NewItem();
  FCount = NewCount;
}
