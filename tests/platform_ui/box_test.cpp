// Message boxes on Qt.
#include "ui_test_support.h"
