#include "X11Backend.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>


namespace {

void MaskShift(unsigned long mask, int& shift, int& width) {
  shift = 0;
  width = 0;
  if (!mask) return;
  while (!(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  while (mask & 1) {
    mask >>= 1;
    ++width;
  }
}

// The one premultiplied scaling: round(v * k / 255).
inline uint32_t Div255(uint32_t v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }

Bool ShmCompletionOf(Display*, XEvent* ev, XPointer arg) {
  const auto* want = reinterpret_cast<const std::pair<int, Drawable>*>(arg);
  return ev->type == want->first && reinterpret_cast<XShmCompletionEvent*>(ev)->drawable == want->second;
}

}  // namespace

TX11Presenter::TX11Presenter(TX11Backend& backend, Window window, Visual* visual, int depth)
    : backend_(backend), window_(window), visual_(visual), depth_(depth) {
  XGCValues values{};
  values.subwindow_mode = ClipByChildren;  // a hosted plugin's child keeps its pixels
  values.graphics_exposures = False;
  gc_ = XCreateGC(backend_.Dpy(), window_, GCSubwindowMode | GCGraphicsExposures, &values);
  MaskShift(visual_->red_mask, shifts_[0], widths_[0]);
  MaskShift(visual_->green_mask, shifts_[1], widths_[1]);
  MaskShift(visual_->blue_mask, shifts_[2], widths_[2]);
}

TX11Presenter::~TX11Presenter() {
  Release();
  XFreeGC(backend_.Dpy(), gc_);
}

void TX11Presenter::Release() {
  if (!image_) return;
  Display* dpy = backend_.Dpy();
  if (shm_) {
    WaitCompletion();
    XShmDetach(dpy, &segment_);
    XSync(dpy, False);
    shmdt(segment_.shmaddr);
    image_->data = nullptr;
    XDestroyImage(image_);
  } else {
    XDestroyImage(image_);  // frees the data as well
  }
  image_ = nullptr;
  shm_ = false;
}

void TX11Presenter::WaitCompletion() {
  if (!pending_) return;
  std::pair<int, Drawable> want{backend_.ShmCompletionType(), window_};
  XEvent ev;
  // Takes just the completion; every other event stays queued in order.
  XIfEvent(backend_.Dpy(), &ev, ShmCompletionOf, reinterpret_cast<XPointer>(&want));
  pending_ = false;
}

bool TX11Presenter::Ensure(int32_t width, int32_t height) {
  if (image_ && image_->width == width && image_->height == height) return true;
  Release();
  Display* dpy = backend_.Dpy();
  if (backend_.HasShm()) {
    image_ = XShmCreateImage(dpy, visual_, depth_, ZPixmap, nullptr, &segment_, width, height);
    if (image_) {
      const size_t bytes = static_cast<size_t>(image_->bytes_per_line) * height;
      segment_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
      bool attached = false;
      if (segment_.shmid >= 0) {
        segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
        segment_.readOnly = False;
        if (segment_.shmaddr != reinterpret_cast<char*>(-1)) {
          // A remote display refuses the segment.
          TErrorTrap trap(dpy);
          XShmAttach(dpy, &segment_);
          attached = !trap.Failed();
          if (!attached) shmdt(segment_.shmaddr);
        }
        // Marked for removal now: a crash leaves no segment behind.
        shmctl(segment_.shmid, IPC_RMID, nullptr);
      }
      if (attached) {
        shm_ = true;
      } else {
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
      }
    }
  }
  if (!image_) {
    image_ = XCreateImage(dpy, visual_, depth_, ZPixmap, 0, nullptr, width, height, 32, 0);
    if (!image_) return false;
    image_->data = static_cast<char*>(std::calloc(static_cast<size_t>(image_->bytes_per_line), height));
  }
  direct_ = image_->bits_per_pixel == 32 && image_->byte_order == LSBFirst && visual_->red_mask == 0xFF0000 &&
            visual_->green_mask == 0xFF00 && visual_->blue_mask == 0xFF;
  return true;
}

void TX11Presenter::ConvertRow(const uint8_t* src, int32_t x, int32_t y, int32_t width, uint8_t alpha) {
  char* row = image_->data + static_cast<size_t>(y) * image_->bytes_per_line;
  if (direct_ && depth_ == 32) {
    // Premultiplied B, G, R, A, each channel scaled by the constant alpha.
    uint8_t* dst = reinterpret_cast<uint8_t*>(row) + x * 4;
    if (alpha == 255) {
      std::memcpy(dst, src, static_cast<size_t>(width) * 4);
    } else {
      for (int32_t i = 0; i < width * 4; ++i) dst[i] = static_cast<uint8_t>(Div255(src[i] * alpha));
    }
    return;
  }
  if (direct_) {
    // The back buffer's bytes already are B, G, R, X.
    std::memcpy(row + x * 4, src, static_cast<size_t>(width) * 4);
    return;
  }
  for (int32_t i = 0; i < width; ++i) {
    const uint32_t b = src[i * 4], g = src[i * 4 + 1], r = src[i * 4 + 2];
    const uint32_t pixel = ((r >> (8 - widths_[0])) << shifts_[0]) | ((g >> (8 - widths_[1])) << shifts_[1]) |
                           ((b >> (8 - widths_[2])) << shifts_[2]);
    XPutPixel(image_, x + i, y, pixel);
  }
}

void TX11Presenter::Put(const TSurface& surface, const std::vector<TRect>& rects, uint8_t alpha) {
  if (rects.empty() || surface.Empty()) return;
  if (!Ensure(surface.Width(), surface.Height())) return;
  // The segment may still be read by the server for the last present.
  if (shm_) WaitCompletion();
  std::vector<uint8_t> wide;
  for (const TRect& r : rects) {
    const int32_t width = r.Right - r.Left;
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
      const uint8_t* src = surface.Row(y) + r.Left * surface.BytesPerPixel();
      if (surface.BitCount() == 24) {
        wide.resize(static_cast<size_t>(width) * 4);
        for (int32_t i = 0; i < width; ++i) {
          wide[i * 4] = src[i * 3];
          wide[i * 4 + 1] = src[i * 3 + 1];
          wide[i * 4 + 2] = src[i * 3 + 2];
          wide[i * 4 + 3] = 0;
        }
        src = wide.data();
      }
      ConvertRow(src, r.Left, y, width, alpha);
    }
  }
  Display* dpy = backend_.Dpy();
  for (size_t i = 0; i < rects.size(); ++i) {
    const TRect& r = rects[i];
    const unsigned w = r.Right - r.Left, h = r.Bottom - r.Top;
    if (shm_) {
      const bool last = i + 1 == rects.size();
      XShmPutImage(dpy, window_, gc_, image_, r.Left, r.Top, r.Left, r.Top, w, h, last ? True : False);
      if (last) pending_ = true;
    } else {
      XPutImage(dpy, window_, gc_, image_, r.Left, r.Top, r.Left, r.Top, w, h);
    }
  }
}
