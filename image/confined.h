// Decoding in a confined process: the viewer opens the file and makes the block, a decoder
// process of its own (tessella-decoder, decoder/) reads the file and decodes it; the viewer
// copies the rows out of the decoder's memory into the block, or, where it may not read
// another process's memory, the decoder writes them into the block's shared memory. A decoder that crashes, is killed by its filter or limits, or takes
// longer than its picture's allowance ends that decode with no block and no message, as a
// fatal library error does; the next picture gets a fresh process.
//
// Decoders are kept in a pool, one for each thread decoding at a time, started the first
// time one is needed. TESSELLA_SANDBOX=0 decodes in this process; so does a machine where no
// decoder can be confined, which is said once on the standard error stream.
#pragma once

#include "image/jpeg.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

// Decodes the open file (taken, closed here) in a decoder process. False when decoding is
// not confined, with the file left open for the caller to decode in this process.
bool DecodeJpegConfined(int file, JpegFailure* failure, JpegBlockAllocator allocate, void* context, PackedDib* dib);

// A decode begun before the viewer is loaded, by the program's starter: the decoder has the
// file and has been told to decode it into memory of its own, which the viewer copies out
// once it takes the decode over. Plain numbers, handed from the starter to the viewer as
// they are.
struct JpegDecodeBegun {
    pid_t pid = -1;
    int channel = -1;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bitCount = 0;
};

// Begins decoding the picture at path in a new decoder, when decodes are confined, its
// decoder's memory can be read, and there is memory for the picture twice and its window at
// the picture's size. Waits for the decoder to start and read the picture's size no longer
// than the given time. False when nothing was begun.
bool BeginJpegDecodeConfined(const char* path, int milliseconds, JpegDecodeBegun* begun);
// The next decode of the same file takes the begun decode over; its decoder's copy is
// promised until then. A decode begun where decodes are not confined is ended.
void AdoptJpegDecodeBegun(const JpegDecodeBegun& begun);
// Ends the begun decode that no decode took over.
void EndJpegDecodeBegun();

// Where a part of the program (the decoder, the viewer) is: installed, under libexec/tessella
// of the prefix the running program is in; in a build, beside it.
std::string ProgramPartPath(const char* name);

// Memory promised for pictures being decoded in confined decoders, for the decoder's copy:
// it is given back as each picture is copied out, within the decode's allowance.
SIZE_T JpegDecoderCopiesPromised();

// Where the decoder program is; by default beside the viewer's program (its installed place,
// then the same folder). Ends the idle decoders, so the next decode starts the new program.
void SetJpegDecoderProgram(const char* path);

// Whether decodes go to a confined decoder, starting one if none has been tried yet.
bool JpegDecodesConfined();

// Tests: 1 confined, 0 in this process, -1 as TESSELLA_SANDBOX says.
void SetJpegSandboxForTesting(int confined);
// Tests: whether blocks may be copied out of the decoder's memory, or must come through a
// memory file the decoder writes into (where the machine forbids reading a child's memory);
// and which of the two the next decode uses.
void SetJpegDecoderCopyOutForTesting(bool allowed);
bool JpegDecoderCopiesOutForTesting();
// Tests: the memory beyond four times a picture that must be free for it to be copied out
// of its decoder (256 MiB); returns the previous figure.
SIZE_T SetJpegCopyOutRoomForTesting(SIZE_T bytes);
// Tests: the time a decoder has before it is ended: base, and more for each megapixel.
void SetJpegDecodeAllowanceForTesting(unsigned baseMilliseconds, unsigned perMegapixelMilliseconds);
// Tests: the process writing the rows of the file with this inode into its block now, or -1.
pid_t JpegDecoderFillingForTesting(ino_t inode);
// Tests: the wait status of the last decoder ended during a decode, or -1 when none was.
int JpegDecoderLastEndForTesting();
