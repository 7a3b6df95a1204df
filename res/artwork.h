// The program's artwork as 16-colour indexed pictures: the toolbar bitmap and the icon.
// Each row is a string of palette indices, one character a pixel: '0'..'9' and 'A'..'F'
// index kArtPalette, '.' is transparent (icons only; the toolbar's background is '7',
// silver, which the toolbar takes for the button face).
#pragma once

#include "platform/base/windef.h"

struct IndexedArt {
    int width;
    int height;
    const char* const* rows;   // height strings of width characters each
};

// The standard 16-colour palette, in index order.
extern const RGBQUAD kArtPalette[16];

// Bitmap 128: seven 16 x 15 toolbar images side by side, in button order.
extern const IndexedArt kToolbarArt128;

// Icon 130 at the large and small icon sizes.
extern const IndexedArt kIconArt130Large;   // 32 x 32
extern const IndexedArt kIconArt130Small;   // 16 x 16
