// An inline function outside any template, compiled for AVX2: the weak
// definition the symbol check must find.  (The object is only read by nm,
// never linked.)
inline double Doubled(double x) { return x + x; }

namespace {
// Makes the compiler emit Doubled.
[[gnu::used]] double (*const keep_doubled)(double) = Doubled;
}  // namespace
