// Generators still to come.
#include "sample_data/sample_data.h"

// These placeholders ignore the folder, write nothing and return 1 for success.
int write_interface_images(const std::string &) { return 1; }
int write_start_gate(const std::string &) { return 1; }
int write_engine_sounds(const std::string &) { return 1; }
