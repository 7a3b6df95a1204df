/*
 * Defines the shared window list, empty at start; OpenImage appends to it.
 */
#include "collection/imagewindows.h"

std::vector<CImageWnd*> g_imageWindows;
