#pragma once
// The audio clipboard: a sample range travels as a whole WAV image
// (CF_WAVE) or, when the clipboard refuses an image that large, as a WAV
// file in this user's private folder, named by a record under the
// registered "Audio clipboard file" format.
#include <cstdint>

#include "Clipboard.h"
#include "WAV.h"

extern TClipboardFormat AudioClipboardFormat;
// The record's size and the longest path it carries.
inline constexpr int32_t AudioClipboardRecordSize = 268;
inline constexpr int32_t AudioClipboardMaxPath = 261;

// The start-up step: registers the format.
void InitWAVClipboard();

// Frames Start..End of Sample written by WriteWAVChunks(Flags), put as
// CF_WAVE, else as a new private file named by the record (this process's
// previous file is removed). True when either reached the clipboard.
bool CopyWAVToClipboard(TWAVSample& Sample, int32_t Start, int32_t End, uint8_t Flags);
// Loads the clipboard's sample into Sample, all or nothing: the record wins
// over CF_WAVE and is used only when it names a regular file in the private
// folder (else 1); 7 when neither format is there.
int32_t PasteWAVFromClipboard(TWAVSample& Sample);
bool ClipboardHasAudio();
