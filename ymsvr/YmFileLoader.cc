// The whole-file loader; see YmFileLoader.h.
#include "YmFileLoader.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "YmTypes.h"

// The name is copied, so the caller's string may change afterwards; a failed copy ends the
// process.
YmFileLoader::YmFileLoader(const char* fname) : _fstr(nullptr), _fname(nullptr), _length(0), _buff(nullptr) {
    YM_ASSERT(fname != nullptr, "fname != NULL");
    _fname = strdup(fname);
    if (!_fname) abort();
}

YmFileLoader::~YmFileLoader() {
    close();
    free(_buff);
    free(_fname);
}

int YmFileLoader::open() {
    struct stat st;
    // Only a regular file: opening a FIFO would wait for a writer.
    if (stat(_fname, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    // The size is taken before opening, and load reads exactly this many bytes.
    _length = size_t(st.st_size);
    _fstr = fopen(_fname, "rb");
    return _fstr ? 0 : -1;
}

int YmFileLoader::load() {
    if (!_fstr) return 0;
    // A second load frees the earlier buffer. At least one byte is allocated, so _buff is not null
    // even after an empty file.
    free(_buff);
    _buff = (char*)malloc(_length ? _length : 1);
    if (!_buff) abort();
    if (_length == 0) return 0;
    // fread reads one item of _length bytes, so it returns 1 only if every byte came.
    return int(fread(_buff, _length, 1, _fstr));
}

void YmFileLoader::close() {
    if (_fstr) fclose(_fstr);
    _fstr = nullptr;
}
