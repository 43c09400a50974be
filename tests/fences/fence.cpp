// Built only by the fence checks: a library reaching for a header of a layer
// it must not see. The build is meant to fail on the include.
#include ORVIX9_FENCE_HEADER

int main() { return 0; }
