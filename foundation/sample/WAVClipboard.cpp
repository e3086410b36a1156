// The buffer's side of the audio clipboard. Until the clipboard layer
// exists there is no clipboard: nothing reaches it and nothing comes from it.
#include "WAV.h"

bool TWAVSample::CopyToClipboard(int32_t Start, int32_t End) { return false; }

void TWAVSample::PasteFromClipboard() {}

bool ClipboardHasAudio() { return false; }
