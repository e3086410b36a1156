#include "X11Backend.h"
#include "X11Clipboard.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The size of the DIB's header, masks and palette, and of its pixels; 0 for
// a header that is not whole or not one we read.
struct TDibSizes {
  uint64_t Info = 0;
  uint64_t Pixels = 0;
};

TDibSizes DibSizes(const std::vector<uint8_t>& b, size_t at) {
  TDibSizes s;
  if (b.size() < at + 12) return s;
  const uint32_t header = U32(b, at);
  int64_t width = 0, height = 0;
  uint32_t bits = 0, compression = 0, sizeImage = 0, colours = 0;
  if (header == 12) {
    width = U16(b, at + 4);
    height = U16(b, at + 6);
    bits = U16(b, at + 10);
  } else if (header == 40) {
    if (b.size() < at + 40) return s;
    width = static_cast<int32_t>(U32(b, at + 4));
    height = static_cast<int32_t>(U32(b, at + 8));
    bits = U16(b, at + 14);
    compression = U32(b, at + 16);
    sizeImage = U32(b, at + 20);
    colours = U32(b, at + 32);
  } else {
    return s;
  }
  if (width <= 0 || height == 0) return s;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return s;
  if (colours == 0 && bits <= 8) colours = 1u << bits;
  const uint64_t masks = compression == 3 ? 12 : 0;
  s.Info = header + masks + uint64_t{colours} * (header == 12 ? 3 : 4);
  const uint64_t row = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  s.Pixels = compression == 0 || compression == 3 ? row * static_cast<uint64_t>(height < 0 ? -height : height)
                                                  : sizeImage;
  return s;
}

std::string Utf8ToLatin1(const std::string& utf8, bool& fits) {
  std::string out;
  fits = true;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<uint8_t>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      out += static_cast<char>(((c & 0x03) << 6) | (static_cast<uint8_t>(utf8[++i]) & 0x3F));
    } else {
      fits = false;
      return std::string();
    }
  }
  return out;
}

// Reads and deletes a property: 8-bit data as it stands, an atom list as
// Atom values in memory order. False when the read fails.
bool TakeProperty(Display* dpy, Window w, Atom property, Atom& type, std::vector<uint8_t>& bytes) {
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, w, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &items, &after,
                         &data) != Success)
    return false;
  bytes.clear();
  if (data && format == 8) bytes.assign(data, data + items);
  if (data && format == 32 && type == XA_ATOM) {
    const auto* atoms = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < items; ++i) {
      const auto a = static_cast<Atom>(atoms[i]);
      const auto* p = reinterpret_cast<const uint8_t*>(&a);
      bytes.insert(bytes.end(), p, p + sizeof a);
    }
  }
  if (data) XFree(data);
  return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> DibFromBmpFile(const std::vector<uint8_t>& file) {
  if (file.size() < 14 || file[0] != 'B' || file[1] != 'M') return std::nullopt;
  const TDibSizes s = DibSizes(file, 14);
  if (s.Info == 0 || 14 + s.Info + s.Pixels > file.size()) return std::nullopt;
  return std::vector<uint8_t>(file.begin() + 14, file.begin() + static_cast<ptrdiff_t>(14 + s.Info + s.Pixels));
}

std::optional<std::vector<uint8_t>> BmpFileFromDib(const std::vector<uint8_t>& dib) {
  const TDibSizes s = DibSizes(dib, 0);
  if (s.Info == 0 || s.Info > dib.size()) return std::nullopt;
  std::vector<uint8_t> file(14 + dib.size());
  file[0] = 'B';
  file[1] = 'M';
  PutU32(file, 2, static_cast<uint32_t>(file.size()));
  PutU32(file, 10, static_cast<uint32_t>(14 + s.Info));
  std::memcpy(file.data() + 14, dib.data(), dib.size());
  return file;
}

TX11Clipboard::TX11Clipboard(TX11Backend& backend, TClipboardNames names)
    : backend_(backend), names_(std::move(names)) {
  Display* dpy = backend_.Dpy();
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  window_ = XCreateWindow(dpy, backend_.Root(), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask,
                          &attributes);
  clipboard_ = XInternAtom(dpy, "CLIPBOARD", False);
  targets_ = XInternAtom(dpy, "TARGETS", False);
  timestamp_ = XInternAtom(dpy, "TIMESTAMP", False);
  multiple_ = XInternAtom(dpy, "MULTIPLE", False);
  incr_ = XInternAtom(dpy, "INCR", False);
  text_ = XInternAtom(dpy, "TEXT", False);
  string_ = XA_STRING;
  property_ = XInternAtom(dpy, "TAVMIR_CLIPBOARD", False);
  long maxRequest = XExtendedMaxRequestSize(dpy);
  if (maxRequest == 0) maxRequest = XMaxRequestSize(dpy);
  maxChunk_ = static_cast<size_t>(maxRequest) * 4 - 1024;
  if (backend_.HasXFixes())
    XFixesSelectSelectionInput(dpy, window_, clipboard_,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
}

TX11Clipboard::~TX11Clipboard() {
  Display* dpy = backend_.Dpy();
  if (owner_ && XGetSelectionOwner(dpy, clipboard_) == window_) XSetSelectionOwner(dpy, clipboard_, None, ownedSince_);
  XDestroyWindow(dpy, window_);
  XFlush(dpy);
}

void TX11Clipboard::Open() {
  if (openCount_++ == 0) {
    emptied_ = false;
    putInBracket_ = false;
  }
}

void TX11Clipboard::Close() {
  if (openCount_ == 0) return;
  if (--openCount_ == 0 && putInBracket_) TakeOwnership();
}

bool TX11Clipboard::Put(TClipboardFormat format, const std::vector<uint8_t>& bytes) {
  if (AtomOf(format) == None) return false;
  if (format == CF_DIB && !BmpFileFromDib(bytes)) return false;
  // A put outside a bracket is a bracket of its own.
  if (openCount_ == 0 || !emptied_) {
    formats_.clear();
    emptied_ = openCount_ > 0;
  }
  formats_[format] = bytes;
  if (openCount_ == 0) TakeOwnership();
  else putInBracket_ = true;
  return true;
}

void TX11Clipboard::TakeOwnership() {
  Display* dpy = backend_.Dpy();
  Time time = backend_.LastUserTime();
  if (time == CurrentTime) {
    // No user event yet: the server's time, from a property change of our own.
    XChangeProperty(dpy, window_, property_, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent ev;
    XWindowEvent(dpy, window_, PropertyChangeMask, &ev);
    time = ev.xproperty.time;
  }
  XSetSelectionOwner(dpy, clipboard_, window_, time);
  owner_ = XGetSelectionOwner(dpy, clipboard_) == window_;
  ownedSince_ = time;
  targetsKnown_ = false;
  if (!owner_) formats_.clear();
}

Atom TX11Clipboard::AtomOf(TClipboardFormat format) const {
  const std::string name = format == CF_DIB ? std::string("image/bmp") : names_(format);
  if (name.empty()) return None;
  return XInternAtom(backend_.Dpy(), name.c_str(), False);
}

std::vector<Atom> TX11Clipboard::OfferedTargets() const {
  std::vector<Atom> atoms = {targets_, timestamp_};
  for (const auto& [format, bytes] : formats_) {
    atoms.push_back(AtomOf(format));
    if (format == CF_TEXT) {
      atoms.insert(atoms.end(), {backend_.Atoms().Utf8String, text_});
      bool fits = false;
      Utf8ToLatin1(std::string(bytes.begin(), bytes.end()), fits);
      if (fits) atoms.push_back(string_);
    }
  }
  return atoms;
}

bool TX11Clipboard::Convert(Atom target, std::vector<uint8_t>& bytes, Atom& type) const {
  const Atom utf8 = backend_.Atoms().Utf8String;
  auto text = formats_.find(CF_TEXT);
  if (text != formats_.end() && (target == utf8 || target == text_ || target == string_)) {
    type = target == string_ ? string_ : utf8;
    if (target != string_) {
      bytes = text->second;
      return true;
    }
    bool fits = false;
    const std::string latin1 = Utf8ToLatin1(std::string(text->second.begin(), text->second.end()), fits);
    bytes.assign(latin1.begin(), latin1.end());
    return fits;
  }
  for (const auto& [format, data] : formats_) {
    if (AtomOf(format) != target) continue;
    type = target;
    if (format != CF_DIB) {
      bytes = data;
      return true;
    }
    auto file = BmpFileFromDib(data);
    if (!file) return false;
    bytes = std::move(*file);
    return true;
  }
  return false;
}

void TX11Clipboard::AnswerRequest(const XSelectionRequestEvent& r) {
  Display* dpy = backend_.Dpy();
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = dpy;
  reply.xselection.requestor = r.requestor;
  reply.xselection.selection = r.selection;
  reply.xselection.target = r.target;
  reply.xselection.time = r.time;
  const Atom property = r.property == None ? r.target : r.property;
  reply.xselection.property = None;
  TErrorTrap trap(dpy);
  if (owner_ && (r.time == CurrentTime || r.time >= ownedSince_)) {
    if (r.target == targets_) {
      std::vector<Atom> atoms = OfferedTargets();
      std::vector<long> values(atoms.begin(), atoms.end());
      XChangeProperty(dpy, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(values.data()), static_cast<int>(values.size()));
      reply.xselection.property = property;
    } else if (r.target == timestamp_) {
      long time = static_cast<long>(ownedSince_);
      XChangeProperty(dpy, r.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&time), 1);
      reply.xselection.property = property;
    } else {
      TTransfer t;
      if (r.target != multiple_ && Convert(r.target, t.Bytes, t.Type)) {
        if (t.Bytes.size() <= maxChunk_) {
          XChangeProperty(dpy, r.requestor, property, t.Type, 8, PropModeReplace, t.Bytes.data(),
                          static_cast<int>(t.Bytes.size()));
        } else {
          // INCR: the size first, then a chunk after each deletion.
          XSelectInput(dpy, r.requestor, PropertyChangeMask);
          long size = static_cast<long>(t.Bytes.size());
          XChangeProperty(dpy, r.requestor, property, incr_, 32, PropModeReplace,
                          reinterpret_cast<unsigned char*>(&size), 1);
          t.Requestor = r.requestor;
          t.Property = property;
          t.LastMs = MonotonicMs();
          transfers_.push_back(std::move(t));
        }
        reply.xselection.property = property;
      }
    }
  }
  XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
  if (trap.Failed()) transfers_.erase(std::remove_if(transfers_.begin(), transfers_.end(),
                                                     [&](const TTransfer& t) { return t.Requestor == r.requestor; }),
                                      transfers_.end());
}

void TX11Clipboard::OnPropertyDeleted(const XPropertyEvent& p) {
  Display* dpy = backend_.Dpy();
  for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
    if (it->Requestor != p.window || it->Property != p.atom) continue;
    const size_t n = std::min(maxChunk_, it->Bytes.size() - it->Offset);
    TErrorTrap trap(dpy);
    XChangeProperty(dpy, it->Requestor, it->Property, it->Type, 8, PropModeReplace,
                    it->Bytes.data() + it->Offset, static_cast<int>(n));
    it->Offset += n;
    it->LastMs = MonotonicMs();
    // The empty chunk ends the transfer.
    if (n == 0 || trap.Failed()) {
      XSelectInput(dpy, it->Requestor, NoEventMask);
      transfers_.erase(it);
    }
    return;
  }
}

void TX11Clipboard::DropStalled() {
  const int64_t now = MonotonicMs();
  std::erase_if(transfers_, [&](const TTransfer& t) { return now - t.LastMs > StallMs; });
}

bool TX11Clipboard::Handle(XEvent& ev) {
  DropStalled();
  switch (ev.type) {
    case SelectionRequest:
      if (ev.xselectionrequest.selection != clipboard_ || ev.xselectionrequest.owner != window_) return false;
      AnswerRequest(ev.xselectionrequest);
      return true;
    case SelectionClear:
      if (ev.xselectionclear.selection != clipboard_ || ev.xselectionclear.window != window_) return false;
      owner_ = false;
      formats_.clear();
      targetsKnown_ = false;
      return true;
    case PropertyNotify:
      if (ev.xproperty.window == window_) return true;
      if (ev.xproperty.state != PropertyDelete) return false;
      for (const TTransfer& t : transfers_)
        if (t.Requestor == ev.xproperty.window) {
          OnPropertyDeleted(ev.xproperty);
          return true;
        }
      return false;
    default:
      return false;
  }
}

std::optional<std::vector<uint8_t>> TX11Clipboard::Fetch(Atom target) {
  Display* dpy = backend_.Dpy();
  XDeleteProperty(dpy, window_, property_);
  XConvertSelection(dpy, clipboard_, target, property_, window_, CurrentTime);
  XFlush(dpy);
  // Only selection events are handled meanwhile; the rest stay queued.
  const int64_t deadline = MonotonicMs() + AnswerMs;
  for (;;) {
    XEvent ev;
    if (XCheckTypedWindowEvent(dpy, window_, SelectionNotify, &ev)) {
      if (ev.xselection.property == None) return std::nullopt;
      Atom type = None;
      std::vector<uint8_t> bytes;
      if (!TakeProperty(dpy, window_, property_, type, bytes)) return std::nullopt;
      if (type == incr_) return ReadIncr();
      return bytes;
    }
    if (XCheckTypedEvent(dpy, SelectionRequest, &ev) || XCheckTypedEvent(dpy, SelectionClear, &ev)) {
      backend_.Dispatch(ev);
      continue;
    }
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) return std::nullopt;
    WaitConnection(dpy, static_cast<int>(std::min<int64_t>(left, 50)));
  }
}

std::optional<std::vector<uint8_t>> TX11Clipboard::ReadIncr() {
  Display* dpy = backend_.Dpy();
  std::vector<uint8_t> bytes;
  int64_t last = MonotonicMs();
  for (;;) {
    XEvent ev;
    if (XCheckTypedWindowEvent(dpy, window_, PropertyNotify, &ev)) {
      if (ev.xproperty.atom != property_ || ev.xproperty.state != PropertyNewValue) continue;
      Atom type = None;
      std::vector<uint8_t> chunk;
      if (!TakeProperty(dpy, window_, property_, type, chunk)) return std::nullopt;
      const size_t n = chunk.size();
      bytes.insert(bytes.end(), chunk.begin(), chunk.end());
      // A notice of the INCR property itself finds nothing left to read; an
      // existing empty chunk ends the transfer.
      if (type == None) continue;
      if (n == 0) return bytes;
      if (static_cast<int64_t>(bytes.size()) > PasteLimitBytes) return std::nullopt;
      last = MonotonicMs();
      continue;
    }
    const int64_t left = last + StallMs - MonotonicMs();
    if (left <= 0) return std::nullopt;
    WaitConnection(dpy, static_cast<int>(std::min<int64_t>(left, 50)));
  }
}

bool TX11Clipboard::Get(TClipboardFormat format, std::vector<uint8_t>& bytes) {
  if (owner_) {
    const auto it = formats_.find(format);
    if (it == formats_.end()) return false;
    bytes = it->second;
    return true;
  }
  if (format == CF_TEXT) {
    for (Atom target : {backend_.Atoms().Utf8String, AtomOf(CF_TEXT)})
      if (auto got = Fetch(target)) {
        bytes = std::move(*got);
        return true;
      }
    if (auto got = Fetch(string_)) {
      const std::string utf8 = Latin1ToUtf8(std::string(got->begin(), got->end()));
      bytes.assign(utf8.begin(), utf8.end());
      return true;
    }
    return false;
  }
  const Atom target = AtomOf(format);
  if (target == None) return false;
  auto got = Fetch(target);
  if (!got) return false;
  if (format == CF_DIB) {
    got = DibFromBmpFile(*got);
    if (!got) return false;
  }
  bytes = std::move(*got);
  return true;
}

const std::vector<Atom>& TX11Clipboard::ForeignTargets() {
  const Window owner = XGetSelectionOwner(backend_.Dpy(), clipboard_);
  if (targetsKnown_ && owner == targetsOwner_) return foreignTargets_;
  foreignTargets_.clear();
  targetsOwner_ = owner;
  targetsKnown_ = true;
  if (owner == None) return foreignTargets_;
  if (auto got = Fetch(targets_)) {
    foreignTargets_.resize(got->size() / sizeof(Atom));
    std::memcpy(foreignTargets_.data(), got->data(), foreignTargets_.size() * sizeof(Atom));
  }
  return foreignTargets_;
}

bool TX11Clipboard::Has(TClipboardFormat format) {
  if (owner_) return formats_.count(format) != 0;
  const std::vector<Atom>& offered = ForeignTargets();
  auto offers = [&](Atom a) { return a != None && std::find(offered.begin(), offered.end(), a) != offered.end(); };
  if (format == CF_TEXT) return offers(backend_.Atoms().Utf8String) || offers(AtomOf(CF_TEXT)) || offers(string_);
  return offers(AtomOf(format));
}
