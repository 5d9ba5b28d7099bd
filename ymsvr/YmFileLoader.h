// YmFileLoader: reads one file whole into memory, for the presentation and
// 3-D scene models (YmSlidra and YmScenra are this loader under their own
// names).
//
//   YmSlidra l(path);
//   if (l.open() == 0 && l.load() == 1) use(l._buff, l._length);
//   // the destructor closes the file and frees the buffer
#ifndef YM_FILE_LOADER_H
#define YM_FILE_LOADER_H

#include <cstddef>
#include <cstdio>

class YmFileLoader {
  public:
    // fname must not be null; the loader keeps its own copy.
    explicit YmFileLoader(const char* fname);
    ~YmFileLoader();
    YmFileLoader(const YmFileLoader&) = delete;
    YmFileLoader& operator=(const YmFileLoader&) = delete;

    // Takes the size and opens the file: 0, or -1.
    int open();
    // Reads the whole file as one item: 1 when all _length bytes came, else 0
    // (an empty file too). An allocation failure ends the process.
    int load();
    // Closes the file; a second close does nothing.
    void close();

    FILE* _fstr;
    char* _fname;
    size_t _length;
    char* _buff;
};

#endif
