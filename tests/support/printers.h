// How test failures print the layer's records.
#pragma once

#include "platform/afx/afxwin.h"

#include <ostream>

inline void PrintTo(const CRect& r, std::ostream* out)
{
    *out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
