// The open picture windows, in the order their pictures were opened. Element i belongs to
// element i of the view's m_dibs. The list never owns the windows.
#pragma once

#include <vector>

class CImageWnd;

extern std::vector<CImageWnd*> g_imageWindows;
