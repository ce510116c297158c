// Stand-ins until the editor's files land.
#include "editor/editor.h"

void read_edinfo(terrain *) {}
void free_editor_data() {}
