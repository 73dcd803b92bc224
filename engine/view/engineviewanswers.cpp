#include "engine/view/engineviewanswers.h"
