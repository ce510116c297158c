// Stand-ins until the object tools, the editor's picture and its files land.
#include "editor/editor_local.h"

void draw_editor() {}
void read_edinfo_file() {}
int write_edinfo() { return 1; }
int export_pov_scene() { return 1; }
void gate_press() {}
void gate_drag() {}
void billboard_press() {}
void billboard_drag() {}
void delete_billboard() {}
void pick_statue() {}
void statue_drag() {}
void delete_statue() {}
void place_statue_copy() {}
void interpolate_statues() {}
void pick_decal() {}
void decal_drag() {}
void place_decal_copy(int32_t) {}
void delete_decals(float) {}
