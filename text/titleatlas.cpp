#include "text/titleatlas.h"

TitleAtlas renderTitleAtlas(const TextStyle &, int, int)
{
    return TitleAtlas();
}
