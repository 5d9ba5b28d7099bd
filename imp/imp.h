/* imp: reading and writing raster images in the RGB image file format
 * (magic 474), one row at a time. C linkage, global error number IMPerrno.
 *
 * A file is a 512-byte big-endian header followed by the rows, stored either
 * verbatim (row after row, channel after channel) or run-length encoded (a
 * table of row offsets and one of row sizes at 512, then the encoded rows).
 * Samples are 1 or 2 bytes; images have 1 to 3 dimensions. Row y = 0 is the
 * bottom of the picture. Files in the reversed byte order (first bytes
 * DA 01) are read too; files are always written big-endian.
 *
 * Every function reports failure through its result (null or -1) and sets
 * IMPerrno: below 136 a system error number, 500 to 514 the library's own
 * (impErrorString gives the text). Files come from outside: damaged ones
 * fail with an error number, never with an overrun.
 */
#ifndef IMP_H
#define IMP_H

#ifdef __cplusplus
extern "C" {
#endif

#define IMP_MAGIC 474
#define IMP_HEADER_SIZE 512
/* Bytes of the header that are read and written. */
#define IMP_HEADER_IO 152

#define IMP_VERBATIM(bpp) (0x0000 | (bpp))
#define IMP_RLE(bpp) (0x0100 | (bpp))
#define IMP_ISRLE(type) (((type)&0xff00) == 0x0100)
#define IMP_ISVERBATIM(type) (((type)&0xff00) == 0x0000)
#define IMP_BPP(type) ((type)&0x00ff)

/* The library's error numbers. */
#define IMP_ERR_RWMODE 500   /* read/write mode not supported */
#define IMP_ERR_NOMEM 501    /* could not allocate memory */
#define IMP_ERR_MAGIC 502    /* bad magic number */
#define IMP_ERR_STORAGE 503  /* unknown raster encoding */
#define IMP_ERR_TYPE 504     /* unknown image type (storage or colour map) */
#define IMP_ERR_RANGE 505    /* row or channel out of range */
#define IMP_ERR_DIM 506      /* dimension out of range */
#define IMP_ERR_NOTREAD 507  /* not opened for reading */
#define IMP_ERR_BPP 508      /* unsupported bytes per sample */
#define IMP_ERR_NOTWRITE 509 /* not opened for writing */
#define IMP_ERR_ROW 510      /* a run-length row that does not decode */
#define IMP_ERR_SHORT 511    /* less data read than expected */
#define IMP_ERR_WRITE 512    /* unable to write all data */
#define IMP_ERR_FD 513       /* invalid file descriptor */
#define IMP_ERR_SEEK 514     /* cannot seek on file descriptor */

/* The image record. Its first eleven members are the first 108 bytes of the
 * file header; callers read xsize, ysize, zsize, type, dim, min, max,
 * colormap and name, and change nothing. */
typedef struct _impImage {
    unsigned short imagic;     /* 474 */
    unsigned short type;       /* storage << 8 | bytes per sample */
    unsigned short dim;        /* 1, 2 or 3 */
    unsigned short xsize;      /* samples per row */
    unsigned short ysize;      /* rows per channel */
    unsigned short zsize;      /* channels */
    int min;                   /* smallest sample */
    int max;                   /* largest sample */
    unsigned int wastebytes;   /* superseded run-length row bytes */
    char name[80];             /* NUL-terminated */
    unsigned int colormap;     /* 0 to 3 */
    int file;                  /* the descriptor */
    unsigned short flags;      /* 1 read, 2 write */
    short dorev;               /* 1: the file is in the reversed byte order */
    short x, y, z;             /* the row last sought */
    short cnt;                 /* buffered-pixel cursor count */
    unsigned short* ptr;       /* buffered-pixel cursor */
    unsigned short* base;      /* buffered pixels */
    unsigned short* tmpbuf;    /* scratch row buffer */
    unsigned int offset;       /* where the descriptor is; 0xFFFFFFFF unknown */
    unsigned int rleend;       /* where the next encoded row goes */
    unsigned int* rowstart;    /* run-length row offsets, by row index */
    int* rowsize;              /* run-length row sizes, -1 never written */
} IMPImage;

extern int IMPerrno;

/* mode "r" reads; mode "w" creates and takes, after mode: unsigned type,
 * dim, xsize, ysize, zsize, colormap and const char* name (null: "no name").
 * A mode whose second character is '+' fails with 500. Null on failure. */
IMPImage* impOpen(const char* fname, const char* mode, ...);
/* The same on an open descriptor, which stays open on failure and after
 * impCloseFd. It must be seekable and not a terminal. */
IMPImage* impOpenFd(int fd, const char* mode, ...);
/* Writes the header (and run-length tables) of a written image, frees the
 * record and closes the descriptor. 0, or -1. */
int impClose(IMPImage* image);
/* As impClose, but the descriptor stays open and goes to *fdp. */
int impCloseFd(IMPImage* image, int* fdp);

/* One row of xsize samples, row y of channel z (both taken modulo 65536;
 * ignored for the dimensions the image lacks). xsize, or -1. The B
 * variants take bytes and work on 1-byte images only. */
int impReadRow(IMPImage* image, unsigned short* buffer, unsigned int y, unsigned int z);
int impReadRowB(IMPImage* image, unsigned char* buffer, unsigned int y, unsigned int z);
int impWriteRow(IMPImage* image, unsigned short* buffer, unsigned int y, unsigned int z);
int impWriteRowB(IMPImage* image, unsigned char* buffer, unsigned int y, unsigned int z);

/* "s: text\n" (or "text\n" for a null or empty s) on standard error. */
void impPerror(const char* s);
/* The text of an error number; for numbers the library does not know, a
 * static buffer valid until the next such call. */
char* impErrorString(int err);

/* Internals with external linkage. */
void _impSwapHeader(IMPImage* image);
/* Byte-swap nbytes / 2 16-bit (nbytes / 4 32-bit) values in place; return
 * that number. */
int _impSwapShorts(void* buf, int nbytes);
int _impSwapLongs(void* buf, int nbytes);
int _impSeekRow(IMPImage* image, unsigned int y, unsigned int z);
int _impSeekOffset(IMPImage* image, unsigned long offset);
int _impRead(IMPImage* image, void* buffer, int count);
int _impWrite(IMPImage* image, const void* buffer, int count);

#ifdef __cplusplus
}
#endif

#endif
