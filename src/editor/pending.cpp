// Stand-ins until the editor's files land.
#include "editor/editor.h"

void read_edinfo(terrain *) {}
void free_editor_data() {}
int handle_editor_key(int32_t, int) { return 0; }
void update_editor() {}
void draw_editor() {}
