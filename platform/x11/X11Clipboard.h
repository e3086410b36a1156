#pragma once
// The CLIPBOARD selection as the program's clipboard. A hidden InputOnly
// window owns the selection while we hold data; each format is offered under
// its own name as the target, text also as UTF8_STRING, TEXT and STRING, and
// CF_DIB as "image/bmp" behind a BMP file header. Data larger than one
// request goes INCR in both directions, bounded in size and time.
#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "Clipboard.h"

class TX11Backend;

// A pasted BMP file checked as the DIB reader checks a stream: "BM", a header
// of 12 or 40 bytes, the palette and pixels within the bytes.
// Answers the DIB without its 14-byte file header, or nothing.
std::optional<std::vector<uint8_t>> DibFromBmpFile(const std::vector<uint8_t>& file);
// The DIB behind a file header whose pixel offset follows its header, masks
// and palette. Nothing when the DIB's header is not whole.
std::optional<std::vector<uint8_t>> BmpFileFromDib(const std::vector<uint8_t>& dib);

class TX11Clipboard final : public IClipboard {
 public:
  static constexpr int64_t PasteLimitBytes = int64_t{256} << 20;
  static constexpr int64_t StallMs = 5000;  // INCR without progress, either way
  static constexpr int64_t AnswerMs = 2000; // the owner's SelectionNotify

  TX11Clipboard(TX11Backend& backend, TClipboardNames names);
  ~TX11Clipboard() override;

  void Open() override;
  void Close() override;
  bool Put(TClipboardFormat format, const std::vector<uint8_t>& bytes) override;
  bool Get(TClipboardFormat format, std::vector<uint8_t>& bytes) override;
  bool Has(TClipboardFormat format) override;

  // Takes the selection events that concern the clipboard; False for others.
  bool Handle(XEvent& ev);
  // The XFixes notice of a new CLIPBOARD owner.
  void OwnerChanged() { targetsKnown_ = false; }
  bool Owner() const { return owner_; }

 private:
  struct TTransfer {
    Window Requestor = 0;
    Atom Property = None;
    Atom Type = None;
    std::vector<uint8_t> Bytes;
    size_t Offset = 0;
    int64_t LastMs = 0;
  };

  void TakeOwnership();
  void AnswerRequest(const XSelectionRequestEvent& r);
  bool Convert(Atom target, std::vector<uint8_t>& bytes, Atom& type) const;
  void OnPropertyDeleted(const XPropertyEvent& p);
  void DropStalled();
  std::vector<Atom> OfferedTargets() const;
  Atom AtomOf(TClipboardFormat format) const;
  std::optional<std::vector<uint8_t>> Fetch(Atom target);
  std::optional<std::vector<uint8_t>> ReadIncr();
  const std::vector<Atom>& ForeignTargets();

  TX11Backend& backend_;
  TClipboardNames names_;
  Window window_ = 0;
  Atom clipboard_, targets_, timestamp_, multiple_, incr_, text_, string_, property_;
  std::map<TClipboardFormat, std::vector<uint8_t>> formats_;
  int32_t openCount_ = 0;
  bool emptied_ = false;
  bool putInBracket_ = false;
  bool owner_ = false;
  Time ownedSince_ = CurrentTime;
  size_t maxChunk_ = 0;
  std::vector<TTransfer> transfers_;
  bool targetsKnown_ = false;
  Window targetsOwner_ = 0;
  std::vector<Atom> foreignTargets_;
};
