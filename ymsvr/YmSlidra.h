// YmSlidra: loads a presentation file whole (see YmFileLoader.h).
#ifndef YM_SLIDRA_H
#define YM_SLIDRA_H

#include "YmFileLoader.h"

class YmSlidra : public YmFileLoader {
  public:
    using YmFileLoader::YmFileLoader;
};

#endif
