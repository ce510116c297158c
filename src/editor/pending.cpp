// Stand-in until the editor's picture lands.
#include "editor/editor_local.h"

void draw_editor() {}
