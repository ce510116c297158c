// Stand-ins until the editor's picture and its files land.
#include "editor/editor_local.h"

void draw_editor() {}
void read_edinfo_file() {}
int write_edinfo() { return 1; }
int export_pov_scene() { return 1; }
