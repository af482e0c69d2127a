// A program that includes one header, PROBE_HEADER, to show which headers a
// target can reach.
#include PROBE_HEADER

int main() { return 0; }
