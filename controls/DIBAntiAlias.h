#pragma once
// The anti-aliased line's scan, exposed so that a test can check the band
// against the whole bounding box.
#include <cstdint>

#include "DIBmp.h"

// DrawAALine's body: WholeBox scans every pixel of the bounding box instead
// of the band around the segment.
void DrawAALineScan(TDIB& DIB, uint32_t Color, uint32_t Trim, float X1, float Y1, float X2, float Y2, float Radius,
                    float Opacity, bool WholeBox);
