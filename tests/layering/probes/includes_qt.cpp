// Belongs to the layering check: must compile only with the toolkit.
#include <QWidget>

int main() { return 0; }
