/* Opening an image for reading or writing, and the header's byte layout.
 *
 * Header, big-endian: magic (2), storage (1), bytes per sample (1), dim,
 * xsize, ysize, zsize (2 each), min, max, wastebytes (4 each, min and max
 * signed), name (80, NUL-padded), colormap (4): 108 bytes. Bytes 108 to
 * 151 are the writer's bookkeeping (descriptor, flags, dorev, x, y, z, cnt,
 * three buffer pointers, offset, rleend, two table pointers, in the layout
 * of a 32-bit machine); this writer stores its numbers there and zeros for
 * the pointers, so that a file says nothing about the writer's memory.
 * Readers ignore them. The rest of the 512 bytes is zero.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "impInternal.h"

/* Values go out most significant byte first, so the same header bytes result on any machine. */
static void put16(unsigned char* p, unsigned int v) {
    p[0] = (unsigned char)(v >> 8);
    p[1] = (unsigned char)v;
}

static void put32(unsigned char* p, unsigned int v) {
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

/* These read back what put16 and put32 write, most significant byte first, whatever the machine's
   byte order. */
static unsigned int get16(const unsigned char* p) { return (unsigned int)p[0] << 8 | p[1]; }

static unsigned int get32(const unsigned char* p) {
    return (unsigned int)p[0] << 24 | (unsigned int)p[1] << 16 | (unsigned int)p[2] << 8 | p[3];
}

/* The whole buffer is zeroed first, which leaves the unused tail and the skipped pointer slots at
   zero; only the fields written here carry data. */
void _impPackHeader(const IMPImage* im, unsigned char* out) {
    memset(out, 0, IMP_HEADER_IO);
    put16(out + 0, im->imagic);
    /* type goes out as one 16-bit field, so its high byte fills the storage byte and its low byte
       the bytes-per-sample byte. */
    put16(out + 2, im->type);
    put16(out + 4, im->dim);
    put16(out + 6, im->xsize);
    put16(out + 8, im->ysize);
    put16(out + 10, im->zsize);
    /* min and max go out as their two's-complement bits: the starting max of -32768 is stored as
       0xFFFF8000, and the cast to int in _impUnpackHeader restores it. */
    put32(out + 12, (unsigned int)im->min);
    put32(out + 16, (unsigned int)im->max);
    put32(out + 20, im->wastebytes);
    memcpy(out + 24, im->name, 80);
    put32(out + 104, im->colormap);
    put32(out + 108, (unsigned int)im->file);
    put16(out + 112, im->flags);
    put16(out + 114, (unsigned short)im->dorev);
    put16(out + 116, (unsigned short)im->x);
    put16(out + 118, (unsigned short)im->y);
    put16(out + 120, (unsigned short)im->z);
    put16(out + 122, (unsigned short)im->cnt);
    /* 124..135: ptr, base, tmpbuf */
    put32(out + 136, im->offset);
    put32(out + 140, im->rleend);
    /* 144..151: rowstart, rowsize */
}

/* Only the first 108 bytes are read; the bookkeeping area is never read, so those fields keep
   whatever the caller set. */
void _impUnpackHeader(IMPImage* im, const unsigned char* in) {
    im->imagic = (unsigned short)get16(in + 0);
    im->type = (unsigned short)get16(in + 2);
    im->dim = (unsigned short)get16(in + 4);
    im->xsize = (unsigned short)get16(in + 6);
    im->ysize = (unsigned short)get16(in + 8);
    im->zsize = (unsigned short)get16(in + 10);
    im->min = (int)get32(in + 12);
    im->max = (int)get32(in + 16);
    im->wastebytes = get32(in + 20);
    memcpy(im->name, in + 24, 80);
    /* A terminator is forced here, so a name of 80 non-NUL bytes still reads as a string of at
       most 79 characters. */
    im->name[79] = '\0';
    im->colormap = get32(in + 104);
}

/* This sizes the scratch buffer, which holds a verbatim row of 2-byte samples or any encoding
   _impCompactRow makes of xsize samples; readEncoded also uses it to bound stored row sizes. b
   allows two elements per sample plus the terminator, 2 bytes each: xsize 1 gives max(4, 6) = 6, a
   run packet, its sample and the end. a grows faster for wide rows: xsize 300 gives 1216 against
   1202. */
size_t _impScratchBytes(unsigned int xsize) {
    size_t a = ((size_t)xsize + xsize / 64) * 4;
    size_t b = 2 * (2 * (size_t)xsize + 1);
    return a > b ? a : b;
}

/* These are impOpen's variadic arguments for writing, in the order openCommon takes them; they
   stay zero and NULL when reading. */
struct writeArgs {
    unsigned int type, dim, xsize, ysize, zsize, colormap;
    const char* name;
};

/* Each pointer here is NULL (calloc zeroed it) or came from malloc, so this can run at any step of
   a failed open. */
static void freeImage(IMPImage* im) {
    free(im->tmpbuf);
    free(im->rowstart);
    free(im->rowsize);
    free(im);
}

/* Reads exactly count bytes at the current position: 0, or -1 with IMPerrno
 * set (a short read is 511). */
static int readAll(IMPImage* im, void* buf, int count) {
    errno = 0;
    int n = _impRead(im, buf, count);
    if (n == count) return 0;
    if (n >= 0) IMPerrno = IMP_ERR_SHORT;
    return -1;
}

/* The stored dim is derived, not copied: ysize counts only when dim >= 2, zsize only when dim >=
   3. dim is then the highest axis longer than 1. */
static int openWrite(IMPImage* im, int fd, const struct writeArgs* a) {
    im->imagic = IMP_MAGIC;
    im->type = (unsigned short)a->type;
    /* These are opposite extremes, so the first sample written replaces both; an image closed
       without rows keeps them. */
    im->min = 32767;
    im->max = -32768;
    im->wastebytes = 0;
    im->dorev = 0;
    im->colormap = a->colormap;
    /* Names are cut to 78 characters, and a NULL name becomes "no name". */
    strncpy(im->name, a->name ? a->name : "no name", 78);
    im->name[78] = '\0';
    im->xsize = (unsigned short)a->xsize;
    im->ysize = (unsigned short)(a->dim >= 2 ? a->ysize : 1);
    im->zsize = (unsigned short)(a->dim >= 3 ? a->zsize : 1);
    /* For example, dim 3 with ysize 4 and zsize 1 is stored as 2, and dim 2 with ysize 1 as 1,
       whatever zsize was passed. */
    if (im->zsize != 1)
        im->dim = 3;
    else
        im->dim = im->ysize == 1 ? 1 : 2;
    unsigned char hdr[IMP_HEADER_IO];
    _impPackHeader(im, hdr);
    im->file = fd;
    /* The remembered offset is cleared so that _impSeekOffset really seeks to 0 and does not trust
       the zero left by calloc. */
    im->offset = IMP_NO_OFFSET;
    if (_impSeekOffset(im, 0) < 0) return -1;
    errno = 0;
    int n = _impWrite(im, hdr, IMP_HEADER_IO);
    if (n != IMP_HEADER_IO) {
        if (n >= 0) IMPerrno = IMP_ERR_WRITE;
        return -1;
    }
    return 0;
}

/* The header is read at the descriptor's current position. Only magic, storage and colormap are
   checked here; dimensions and bytes per sample are checked when a row is used. */
static int openRead(IMPImage* im) {
    unsigned char hdr[IMP_HEADER_IO];
    if (readAll(im, hdr, IMP_HEADER_IO) < 0) return -1;
    _impUnpackHeader(im, hdr);
    im->tmpbuf = NULL;
    im->rowstart = NULL;
    im->rowsize = NULL;
    /* A header in the reversed byte order unpacks with the magic's two bytes exchanged. dorev
       records that for samples and tables, and the fields are swapped back before the checks
       below. */
    if (im->imagic == 0xDA01) {
        im->dorev = 1;
        _impSwapHeader(im);
    } else {
        im->dorev = 0;
    }
    if (im->imagic != IMP_MAGIC) {
        IMPerrno = IMP_ERR_MAGIC;
        return -1;
    }
    if (!IMP_ISVERBATIM(im->type) && !IMP_ISRLE(im->type)) {
        IMPerrno = IMP_ERR_STORAGE;
        return -1;
    }
    if (im->colormap >= 4) {
        IMPerrno = IMP_ERR_TYPE;
        return -1;
    }
    return 0;
}

/* This allocates rowstart and rowsize, one entry per row (ysize * zsize). Reading fills them from
   just after the header; writing marks every row unwritten. */
static int setupTables(IMPImage* im, int reading) {
    size_t rows = (size_t)im->ysize * im->zsize;
    size_t tableBytes = rows * 4;
    /* rleend is where the next encoded row goes, after the header and both tables: ysize 2 and
       zsize 1 give 8 bytes a table, so 512 + 16 = 528 with the 512-byte header. */
    im->rleend = (unsigned int)(IMP_HEADER_SIZE + 2 * tableBytes);
    if (reading) {
        /* The tables are read whole: a header that claims more rows than
         * the file holds is refused before anything is allocated. */
        struct stat st;
        /* Only a regular file's size is checked; if fstat fails or the descriptor is something
           else, the short read below reports the lack. */
        if (fstat(im->file, &st) == 0 && S_ISREG(st.st_mode) &&
            (unsigned long long)st.st_size < IMP_HEADER_SIZE + 2ull * tableBytes) {
            IMPerrno = IMP_ERR_SHORT;
            return -1;
        }
    }
    /* At least one byte is requested, so that with zero rows a NULL result can only mean the
       allocation failed. */
    im->rowstart = (unsigned int*)malloc(tableBytes ? tableBytes : 1);
    im->rowsize = (int*)malloc(tableBytes ? tableBytes : 1);
    if (!im->rowstart || !im->rowsize) {
        IMPerrno = IMP_ERR_NOMEM;
        return -1;
    }
    if (reading) {
        /* A table over 2 GiB cannot be read in one call; 65535 * 65535 rows
         * need 16 GiB, which no file of the format holds anyway. */
        if (tableBytes > 0x7fffffff) {
            IMPerrno = IMP_ERR_SHORT;
            return -1;
        }
        if (_impSeekOffset(im, IMP_HEADER_SIZE) < 0) return -1;
        if (readAll(im, im->rowstart, (int)tableBytes) < 0) return -1;
        if (readAll(im, im->rowsize, (int)tableBytes) < 0) return -1;
        /* The tables are turned into the machine's order, per dorev, before any row offset is
           used. */
        _impFileLongs(im, im->rowstart, (int)tableBytes);
        _impFileLongs(im, im->rowsize, (int)tableBytes);
    } else {
        /* -1 marks a row never written: appendEncoded then adds nothing to wastebytes, and
           readEncoded refuses the row. */
        for (size_t i = 0; i < rows; i++) {
            im->rowstart[i] = 0;
            im->rowsize[i] = -1;
        }
    }
    return 0;
}

/* With fname, the file is opened here and closed on failure; otherwise fd is used and left open.
   The steps are header, tables for run-length images, scratch buffer, then the position after the
   header; any failure frees the image and returns NULL with IMPerrno set. */
static IMPImage* openCommon(const char* fname, int fd, const char* mode, va_list ap) {
    /* A '+' mode is refused before anything is allocated or opened, so no file is created; any
       first character but 'w' means reading. */
    if (mode[0] != '\0' && mode[1] == '+') {
        IMPerrno = IMP_ERR_RWMODE;
        return NULL;
    }
    IMPImage* im = (IMPImage*)calloc(1, sizeof *im);
    if (!im) {
        IMPerrno = IMP_ERR_NOMEM;
        return NULL;
    }
    int writing = mode[0] == 'w';
    struct writeArgs a = {0, 0, 0, 0, 0, 0, NULL};
    if (writing) {
        /* These are taken in this order, each as unsigned int and the name as a pointer, so
           callers must pass exactly these types. */
        a.type = va_arg(ap, unsigned int);
        a.dim = va_arg(ap, unsigned int);
        a.xsize = va_arg(ap, unsigned int);
        a.ysize = va_arg(ap, unsigned int);
        a.zsize = va_arg(ap, unsigned int);
        a.colormap = va_arg(ap, unsigned int);
        a.name = va_arg(ap, const char*);
    }
    int ours = fname != NULL;
    if (ours) {
        /* creat creates or truncates with mode 0666 before the umask; reading needs an existing
           file. */
        fd = writing ? creat(fname, 0666) : open(fname, O_RDONLY);
        if (fd < 0) {
            _impSysErr(IMP_ERR_FD);
            free(im);
            return NULL;
        }
    }
    im->file = fd;
    int ok = (writing ? openWrite(im, fd, &a) : openRead(im)) == 0;
    /* Verbatim images need no tables, because their row offsets are computed from the row index. */
    if (ok && IMP_ISRLE(im->type)) ok = setupTables(im, !writing) == 0;
    if (ok) {
        im->tmpbuf = (unsigned short*)malloc(_impScratchBytes(im->xsize));
        if (!im->tmpbuf) {
            IMPerrno = IMP_ERR_NOMEM;
            ok = 0;
        }
    }
    if (ok) {
        im->file = fd;
        /* The flag is bit 1 for reading and bit 2 for writing, as checkMode tests them. */
        im->flags = writing ? 2 : 1;
        im->x = im->y = im->z = 0;
        im->cnt = 0;
        im->ptr = im->base = NULL;
        /* Both the remembered offset and the descriptor end just after the header, so they agree
           for the first row. */
        im->offset = IMP_HEADER_SIZE;
        if (lseek(fd, IMP_HEADER_SIZE, SEEK_SET) == (off_t)-1) {
            _impSysErr(IMP_ERR_SEEK);
            ok = 0;
        }
    }
    if (!ok) {
        /* The error number is kept across the cleanup, so the caller sees the error that made the
           open fail. */
        int saved = IMPerrno;
        freeImage(im);
        if (ours) close(fd);
        IMPerrno = saved;
        return NULL;
    }
    return im;
}

/* The -1 is ignored, because openCommon opens fname itself. */
IMPImage* impOpen(const char* fname, const char* mode, ...) {
    IMP_ASSERT(fname != NULL);
    IMP_ASSERT(mode != NULL);
    va_list ap;
    va_start(ap, mode);
    IMPImage* im = openCommon(fname, -1, mode, ap);
    va_end(ap);
    return im;
}

IMPImage* impOpenFd(int fd, const char* mode, ...) {
    IMP_ASSERT(mode != NULL);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        IMPerrno = IMP_ERR_FD;
        return NULL;
    }
    /* An lseek of 0 from SEEK_CUR does not move the position but fails on a pipe; terminals are
       refused too, since rows are reached by seeking. */
    if (lseek(fd, 0, SEEK_CUR) == (off_t)-1 || isatty(fd)) {
        IMPerrno = IMP_ERR_SEEK;
        return NULL;
    }
    va_list ap;
    va_start(ap, mode);
    IMPImage* im = openCommon(NULL, fd, mode, ap);
    va_end(ap);
    return im;
}
