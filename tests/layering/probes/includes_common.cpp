// Belongs to the layering check: must compile only where common/ is visible.
#include "common/errors.h"

int main() { return 0; }
