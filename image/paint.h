// Drawing a packed DIB into a device context, and the logical palette of its colour table.
#pragma once

#include "image/dib.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdiobj.h"

// Draws the source rectangle of the picture (pixels from its top-left corner) into the
// destination rectangle: stretched to it when `stretch` is TRUE, else pixel for pixel against
// the rectangle's bottom-left corner. The palette, when given, is selected as a background
// palette for the draw only. Returns the scan lines the GDI call reports; 0 for a null block
// or a failed draw.
int PaintPackedDib(HDC dc, LPRECT dest, PackedDib dib, LPRECT src, CPalette* palette, BOOL stretch);

// Attaches to the empty `palette` a logical palette of the picture's colour table. FALSE
// when there is no table (every decoded picture) or the palette cannot be made.
BOOL MakeDibPalette(PackedDib dib, CPalette* palette);
