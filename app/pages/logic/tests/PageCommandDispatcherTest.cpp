#include "pageslogic/PageCommandDispatcher.h"
