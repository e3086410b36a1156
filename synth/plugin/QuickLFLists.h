#pragma once
// The plugin's message queue from the audio thread to the GUI thread: a ring of
// linked items that only grows. Writers take turns under WriterLock; the one
// reader takes items without a lock. A writer that catches up with the reader
// links a fresh item into the ring instead of waiting or overwriting, so a
// post never waits for the reader and never loses a message.
//
// The queue is empty exactly when ReadItem = WriteItem. The items waiting to be
// read are those after ReadItem up to and including WriteItem, in ring order.
// ReadItem is the item the reader took last; no writer fills it while it is
// ReadItem, which is why the reader moves ReadItem before reading the fields.
//
// Ordering: a writer fills the item, then publishes it by storing WriteItem
// with release; the reader loads WriteItem with acquire. The reader stores its
// new ReadItem with release once it is done with the previous one; writers
// load ReadItem with acquire before they reuse an item.
#include <atomic>
#include <concepts>
#include <cstdint>
#include <mutex>

// One ring item. The ring is closed: the last item's Next is the first item.
struct TLFFIFOItem {
  TLFFIFOItem* Next = nullptr;
};

// The item classes a queue can hold.
template <class T>
concept LFFIFOItemClass = std::derived_from<T, TLFFIFOItem>;

// Single-writer, single-reader ring of TItem. The queue owns every item of
// its ring; each new item is a value-initialised TItem (all fields zero).
template <LFFIFOItemClass TItem>
class TLFFIFO {
 public:
  // Builds the ring with SetFIFOCount (Count).
  explicit TLFFIFO(int32_t Count);
  ~TLFFIFO();
  TLFFIFO(const TLFFIFO&) = delete;
  TLFFIFO& operator=(const TLFFIFO&) = delete;

  // Replaces the ring with one of max(Count, 1) empty items; the queue is
  // empty afterwards. Runs only while no writer or reader is active. When an
  // allocation fails the old ring stays as it was.
  void SetFIFOCount(int32_t Count);

  // Drops every unread item and keeps the ring. Takes no lock: runs only
  // while no writer is active (the engine holds the host's lock around it).
  void ClearFIFO();

  // The reader: the next unread item in posting order, or nullptr when the
  // queue is empty (then nothing changes). The item stays valid and untouched
  // by writers until the next ReadFIFOItem, ClearFIFO or SetFIFOCount.
  TItem* ReadFIFOItem();

  // The number of items in the ring (walks it): for tests and checks while
  // no writer is active.
  int32_t FIFOCount() const;

 protected:
  // A new item linked between After and After->Next.
  TItem* InsertFIFOItem(TLFFIFOItem* After);
  // Frees the ring that starts at First.
  static void FreeFIFOItems(TLFFIFOItem* First);

  TLFFIFOItem* Ring = nullptr;  // the first item; holds the ring
  std::atomic<TLFFIFOItem*> ReadItem{nullptr};
  std::atomic<TLFFIFOItem*> WriteItem{nullptr};
};

// A ring that any number of writers share, serialized by WriterLock.
template <LFFIFOItemClass TItem>
class TMLFFIFO : public TLFFIFO<TItem> {
 public:
  explicit TMLFFIFO(int32_t Count) : TLFFIFO<TItem>(Count) {}

 protected:
  // Enters WriterLock and answers the item to fill: the item after WriteItem,
  // or, when that is ReadItem (the ring is full), a new item linked in after
  // WriteItem, ahead of ReadItem, so ring order stays reading order. The lock
  // stays held until EndFIFOWrite; when the new item cannot be allocated the
  // lock is released and the exception leaves the queue as it was.
  TItem* BeginFIFOWrite();
  // Publishes Item, the one BeginFIFOWrite answered, as the new WriteItem
  // and leaves WriterLock.
  void EndFIFOWrite(TItem* Item);

  std::mutex WriterLock;
};

// One queue message.
struct TLFFIFOMsg : TLFFIFOItem {
  int32_t Kind = 0;   // 0 = keyboard key (the only kind posted)
  int32_t Index = 0;  // kind 0: the MIDI note number
  int32_t Value = 0;  // kind 0: 1 = key down, 0 = key up
};

// Kinds of TLFFIFOMsg.
inline constexpr int32_t LFFIFOMsg_Key = 0;

// The per-instance message queue (the plugin object creates it with Count 4).
class TMLFMsgHandler : public TMLFFIFO<TLFFIFOMsg> {
 public:
  explicit TMLFMsgHandler(int32_t Count);

  // Any thread. Allocates only when the ring is full.
  void PostFIFOMsg(int32_t Kind, int32_t Index, int32_t Value);
};

// ---------------------------------------------------------------------------

template <LFFIFOItemClass TItem>
TLFFIFO<TItem>::TLFFIFO(int32_t Count) {
  SetFIFOCount(Count);
}

template <LFFIFOItemClass TItem>
TLFFIFO<TItem>::~TLFFIFO() {
  FreeFIFOItems(Ring);
}

template <LFFIFOItemClass TItem>
void TLFFIFO<TItem>::FreeFIFOItems(TLFFIFOItem* First) {
  if (First == nullptr) return;
  TLFFIFOItem* item = First;
  do {
    TLFFIFOItem* next = item->Next;
    delete static_cast<TItem*>(item);
    item = next;
  } while (item != First);
}

template <LFFIFOItemClass TItem>
TItem* TLFFIFO<TItem>::InsertFIFOItem(TLFFIFOItem* After) {
  TItem* item = new TItem();
  item->Next = After->Next;
  After->Next = item;
  return item;
}

template <LFFIFOItemClass TItem>
void TLFFIFO<TItem>::SetFIFOCount(int32_t Count) {
  // Build the new ring before the old one goes, so a failed allocation
  // leaves the queue usable.
  TItem* first = new TItem();
  first->Next = first;
  try {
    for (int32_t i = 1; i < Count; ++i) InsertFIFOItem(first);
  } catch (...) {
    FreeFIFOItems(first);
    throw;
  }
  FreeFIFOItems(Ring);
  Ring = first;
  ReadItem.store(first, std::memory_order_release);
  WriteItem.store(first, std::memory_order_release);
}

template <LFFIFOItemClass TItem>
void TLFFIFO<TItem>::ClearFIFO() {
  ReadItem.store(Ring, std::memory_order_release);
  WriteItem.store(Ring, std::memory_order_release);
}

template <LFFIFOItemClass TItem>
TItem* TLFFIFO<TItem>::ReadFIFOItem() {
  TLFFIFOItem* last = ReadItem.load(std::memory_order_relaxed);
  if (last == WriteItem.load(std::memory_order_acquire)) return nullptr;
  TLFFIFOItem* next = last->Next;
  // From here on `next` is the reader's and `last` may be reused.
  ReadItem.store(next, std::memory_order_release);
  return static_cast<TItem*>(next);
}

template <LFFIFOItemClass TItem>
int32_t TLFFIFO<TItem>::FIFOCount() const {
  int32_t count = 0;
  const TLFFIFOItem* item = Ring;
  do {
    ++count;
    item = item->Next;
  } while (item != Ring);
  return count;
}

template <LFFIFOItemClass TItem>
TItem* TMLFFIFO<TItem>::BeginFIFOWrite() {
  std::unique_lock<std::mutex> lock(WriterLock);
  TLFFIFOItem* last = this->WriteItem.load(std::memory_order_relaxed);
  TLFFIFOItem* item = last->Next;
  if (item == this->ReadItem.load(std::memory_order_acquire)) item = this->InsertFIFOItem(last);
  lock.release();  // EndFIFOWrite unlocks
  return static_cast<TItem*>(item);
}

template <LFFIFOItemClass TItem>
void TMLFFIFO<TItem>::EndFIFOWrite(TItem* Item) {
  this->WriteItem.store(Item, std::memory_order_release);
  WriterLock.unlock();
}

extern template class TLFFIFO<TLFFIFOMsg>;
extern template class TMLFFIFO<TLFFIFOMsg>;
