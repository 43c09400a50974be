// Built only by the fence checks: a library reaching for a header, of a layer
// it must not see (the build is meant to fail on the include) or, for the
// control, of one it may (it is meant to compile).
#include ORVIX9_FENCE_HEADER

int main() { return 0; }
