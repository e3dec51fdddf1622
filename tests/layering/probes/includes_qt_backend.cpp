// Belongs to the layering check: must compile only with the toolkit.
#include "platform/qt/qt_ui.h"

int main() { return 0; }
