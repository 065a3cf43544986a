// QVPERSON, the personalizer door: each caller's own colours, animation
// and listing options for Quiver.
#include "settings_menus.h"

int main(int argc, char** argv) { personalizer::PersonalizerEntry(argc, argv); }
