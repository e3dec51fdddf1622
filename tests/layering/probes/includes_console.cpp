// Belongs to the layering check: must compile only where console/ is visible.
#include "console/kv_command.h"

int main() { return 0; }
