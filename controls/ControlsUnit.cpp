#include "ControlsUnit.h"

#include "DIBmp.h"
#include "FrameStyles.h"
#include "JPEGImage.h"
#include "dsp/DSP_IPP.h"

namespace {
bool gStarted = false;
bool gComplete = false;

// Frees the shared empty image and the palette cache when the library
// unloads.
struct TControlsFinalizer {
  ~TControlsFinalizer() { FinalizeDIBUnit(); }
} gFinalizer;
}  // namespace

bool StartControls() {
  if (gStarted) return gComplete;
  gStarted = true;
  gComplete = LoadIPPLibrary() && IPPLibraryComplete();
  InitPowerCurveTables();
  TPicture::RegisterFileFormat("dib", "Device Independent Bitmap", [] { return std::make_unique<TDIBmp>(); });
  TPicture::RegisterClipboardFormat(CF_DIB, [] { return std::make_unique<TDIBmp>(); });
  for (const char* ext : {"jpg", "jpeg"})
    TPicture::RegisterFileFormat(ext, "JPEG picture", [] { return std::make_unique<TJPEGImage>(); });
  return gComplete;
}

void StopControls() {
  if (!gStarted) return;
  TPicture::UnregisterFileFormat("dib");
  TPicture::UnregisterFileFormat("jpg");
  TPicture::UnregisterFileFormat("jpeg");
  TPicture::UnregisterClipboardFormat(CF_DIB);
  FreeScratchDIB();
  FreeGaugeBrushes();
  FinalizeDIBUnit();
  gStarted = false;
}
