// What the decoder process may ask of the kernel once it is confined: the whole list is in
// filter.cpp, next to the code that runs under it (main.cpp and the decoder in image/).
#pragma once

// Installs the filter for the rest of the process's life, with no-new-privileges; false when
// the kernel has no seccomp filters (nothing is installed then).
bool InstallDecoderFilter();
