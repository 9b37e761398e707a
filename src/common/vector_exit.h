// What a vector kernel does on its way out, per vector type.  Most types
// need nothing; an instruction set whose wide registers leave state
// behind that slows down other code specialises the guard (see
// x86/vec_avx2.h).
#ifndef PATTERNA_COMMON_VECTOR_EXIT_H
#define PATTERNA_COMMON_VECTOR_EXIT_H

namespace patterna {

// Declared first in a kernel that is not inlined into its caller; its
// destructor runs at every exit of that kernel.
template <typename V>
struct VectorExitGuard {};

}  // namespace patterna

#endif
