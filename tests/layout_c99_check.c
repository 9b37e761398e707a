/* The public header must compile as plain C99; its layout checks are part
   of that compile.  A host in C calls through these declarations. */
#include "patterna.h"

typedef void (PATTERNA_CALL *InitializeFn)(ModelParams);

int patterna_c99_layout_ok(void) {
    InitializeFn init = Initialize;
    return init != 0 && sizeof(ModelParams) == 184;
}
