// The GL tests of this program draw with Mesa: its shader-cache thread may
// still be writing when the program ends, where the leak checker's stop of
// all threads can trip over it.
#include <cstdlib>

namespace {

[[maybe_unused]] const int no_shader_cache = setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);

} // namespace
