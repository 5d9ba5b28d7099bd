// YmScenra: loads a 3-D scene file whole (see YmFileLoader.h).
#ifndef YM_SCENRA_H
#define YM_SCENRA_H

#include "YmFileLoader.h"

class YmScenra : public YmFileLoader {
  public:
    using YmFileLoader::YmFileLoader;
};

#endif
