// Belongs to the layering check: must compile only where app/ is visible.
#include "app/main_dialog.h"

int main() { return 0; }
