// Writes the sample game-data folder: make_sample_data <folder>.
#include "sample_data/sample_data.h"

#include <cstdio>

// Hands its one argument to write_sample_data() and exits with 2 for wrong usage, 1 for a failed
// write, otherwise 0.
int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_sample_data <folder>\n");
        return 2;
    }
    if (!write_sample_data(argv[1])) {
        fprintf(stderr, "make_sample_data: could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
