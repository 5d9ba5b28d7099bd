/* Shared by the image library's source files; not installed. */
#ifndef IMP_INTERNAL_H
#define IMP_INTERNAL_H

#include <stddef.h>

#include "imp.h"

/* The library's preconditions hold in every build: a failed one prints the
 * expression and the source file and aborts. */
#define IMP_ASSERT(e) ((e) ? (void)0 : _impAssertFail(#e, __FILE__, __LINE__))
void _impAssertFail(const char* expr, const char* file, int line);

/* The offset value that means "not known". */
#define IMP_NO_OFFSET 0xFFFFFFFFu

/* Sets IMPerrno from errno after a failed call; an errno of 0 (nothing
 * reported) becomes fallback, so that a failure never reads as success. */
void _impSysErr(int fallback);

/* Byte order of the file against the machine: the file's 16- and 32-bit
 * values in place to the machine's order (and back, the same swap). */
void _impFileShorts(IMPImage* image, void* buf, int nbytes);
void _impFileLongs(IMPImage* image, void* buf, int nbytes);
/* Machine order to big-endian, in place (for writing). */
void _impBigShorts(void* buf, int nbytes);
void _impBigLongs(void* buf, int nbytes);

/* The row index of (y, z) in the run-length tables and verbatim layout. */
size_t _impRowIndex(const IMPImage* image, unsigned int y, unsigned int z);

/* Bytes of the scratch row buffer for a row of xsize samples: the
 * (xsize + xsize / 64) * 4 of the format's writers, but at least the
 * longest encoding of a 2-byte row, 2 * (2 * xsize + 1) bytes. */
size_t _impScratchBytes(unsigned int xsize);

/* The 152 header bytes of a record in the file's big-endian layout, and the
 * record's header members from them (as stored: the caller swaps a file in
 * the reversed order). */
void _impPackHeader(const IMPImage* image, unsigned char* out);
void _impUnpackHeader(IMPImage* image, const unsigned char* in);

/* Run-length encoding of n samples: in holds 16-bit samples (inWide) or
 * bytes, out gets 16-bit elements (outWide) or bytes. Returns the length in
 * bytes, terminator included; out must hold 2 * n + 1 elements. */
int _impCompactRow(const void* in, int inWide, void* out, int outWide, int n);
/* Expands nbytes of encoded elements (16-bit when inWide) into xsize samples
 * (16-bit when outWide). A packet that would write past xsize samples or
 * read past nbytes fails with 510; a row that ends early leaves the rest of
 * the samples 0. 0, or -1. */
int _impExpandRow(const void* in, int inWide, int nbytes, void* out, int outWide, int xsize);

#endif
