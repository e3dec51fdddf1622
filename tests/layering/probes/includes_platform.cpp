// Belongs to the layering check: must compile only where platform/ is visible.
#include "platform/codepage.h"

int main() { return 0; }
