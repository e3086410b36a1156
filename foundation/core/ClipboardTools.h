#pragma once
// Whole streams to and from one clipboard format, and single numbers as
// text. Every access opens the clipboard for its own bracket; a caller that
// opens a TClipboardScope around several puts keeps all its formats side by
// side.
#include "Clipboard.h"
#include "Streams.h"

// When the clipboard holds Format, its bytes are written at the stream's
// position and the stream is rewound to 0; else the stream stays as it was.
void ClipboardToStream(TClipboardFormat Format, TStream& Stream);
// The whole stream, read from position 0, under Format; false when the
// clipboard refuses it or the stream cannot be read.
bool StreamToClipboard(TClipboardFormat Format, TStream& Stream);

// Value as text in the general number format (15 significant digits);
// failures are ignored.
void CopyNumberToClipboard(double Value);
// A text below 64 characters: "a/b" gives a / b (a when b is 0 or no
// number), "n%" gives n / 100, else the number. False when the text is no
// number; Value then holds NotANumberMarker, or stays when there was no
// text of that length.
inline constexpr double NotANumberMarker = -2147483647.0;
bool PasteNumberFromClipboard(double& Value);
// As PasteNumberFromClipboard, the value clamped to 0..1.
bool PasteUnitNumberFromClipboard(double& Value);
