/* The public header must compile as plain C99 (with -pedantic-errors); its
   layout checks are part of that compile, which is the whole test.  A host
   in C calls through these declarations. */
#include "patterna.h"

typedef void (PATTERNA_CALL *InitializeFn)(ModelParams);

int patterna_c99_layout_ok(void) {
    InitializeFn init = Initialize;
    return init != 0 && sizeof(ModelParams) == 184;
}
