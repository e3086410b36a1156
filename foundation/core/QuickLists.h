#pragma once
// Light-weight lists for the hot paths (voices, work buffers, timers, event
// records): a growable array of untyped pointers without range checks,
// notifications or sorting. Indices are checked by assertions in debug builds
// only; callers keep 0 <= Index < Count.
//
// Running out of heap throws std::bad_alloc and leaves the list as it was
// before the step that needed the memory.
#include <cstdint>

class TCustomQuickList {
 public:
  // Ordered: deleting keeps the order of the remaining items; otherwise the
  // last item fills the hole.
  explicit TCustomQuickList(bool Ordered);
  virtual ~TCustomQuickList();
  TCustomQuickList(const TCustomQuickList&) = delete;
  TCustomQuickList& operator=(const TCustomQuickList&) = delete;

  virtual void SetCapacity(int32_t NewCapacity) = 0;
  virtual void SetCount(int32_t NewCount) = 0;

  // Count 0 and capacity 0 (a TBufList frees all its buffers).
  void Clear();
  // Count 0; the array (and a TBufList's buffers) stay for reuse.
  void ResetCount();

  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return FCapacity; }
  bool Ordered() const { return FOrdered; }
  void* GetItem(int32_t Index) const;
  void* Items(int32_t Index) const { return GetItem(Index); }

  // 16 more slots up to a capacity of 64, then a quarter more.
  void Grow();
  void Add(void* Item);
  void Delete(int32_t Index);
  // First index holding Item, -1 when absent.
  int32_t IndexOf(const void* Item) const;
  // Deletes the first occurrence of Item; answers its index or -1.
  int32_t Remove(const void* Item);

 protected:
  // Gives the array NewCapacity slots, keeping the first ones, and sets
  // FCapacity. New slots are not cleared.
  void ResizeItems(int32_t NewCapacity);
  void CheckIndex(int32_t Index) const;

  void** FItems = nullptr;
  int32_t FCount = 0;
  int32_t FCapacity = 0;
  bool FOrdered;
};

// A list of pointers it does not own: freeing the list frees only its array.
class TQuickList : public TCustomQuickList {
 public:
  explicit TQuickList(bool Ordered);
  ~TQuickList() override;

  // Reallocates the array when NewCapacity differs; Count is not changed,
  // so lower it first when shrinking below it.
  void SetCapacity(int32_t NewCapacity) override;
  // Grows the capacity when needed; slots that come into use are not cleared.
  void SetCount(int32_t NewCount) override;
};

// A list of fixed-size record buffers it allocates itself. Deleted buffers
// stay in the slots behind Count and are handed out again, so a steady stream
// of adds and deletes allocates nothing once the list has reached its working
// size. Every slot below Count holds a buffer; every slot from Count to
// Capacity - 1 holds nothing or a buffer waiting for reuse.
//
// Use it through AddRecord, its own Delete, ResetCount and Clear; the base Add
// and Delete do not keep its buffers.
class TBufList : public TCustomQuickList {
 public:
  TBufList(int32_t ItemSize, bool Ordered);
  ~TBufList() override;

  int32_t ItemSize() const { return FItemSize; }

  // A new heap block of ItemSize bytes (16-byte aligned), contents undefined.
  void* NewItem() const;
  // The buffer of the next slot: a reused one keeps its old contents.
  void* AddRecord();
  // Takes the buffer out of the live range without freeing it.
  void Delete(int32_t Index);

  // Frees the buffers of the slots that go; new slots hold nothing.
  void SetCapacity(int32_t NewCapacity) override;
  // Slots that come into use keep the buffer they hold or get a new one.
  void SetCount(int32_t NewCount) override;

 private:
  int32_t FItemSize;
};
