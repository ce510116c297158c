// Start-up and shutdown.
#include "game/game.h"

int kestrun_main(int, char **)
{
    show_error_box("Problem starting Kestrun", "Can't find game data\n");
    return 1;
}
