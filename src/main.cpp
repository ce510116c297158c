/*
 * Passes the command line to kestrun_main and returns its exit code.
 */
#include "game/game.h"

int main(int argc, char **argv)
{
    return kestrun_main(argc, argv);
}
