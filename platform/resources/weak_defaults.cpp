// Empty defaults for the program's resources, so that a binary linked without them (the
// platform's own tests) links and simply has none. The program's binary defines both symbols
// for real (resources/), and its definitions win over these weak ones. Kept in a file of
// their own so no reader is compiled seeing the default values.

#include "resources/resource_table.h"

extern "C" __attribute__((weak)) const unsigned char corvane_module_resources[4] = {0, 0, 0, 0};
extern "C" __attribute__((weak)) const unsigned long corvane_module_resources_size = 0;
