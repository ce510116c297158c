/*
 * Stands in for list_graphics_variants through the linker's __wrap_ and __real_ names. With
 * fake_variants empty, the call passes straight on to the real function. Otherwise both lists are
 * emptied and refilled with pointers into texts that are kept until the program ends.
 */
#include "variant_capture.h"

#include "platform/platform.h"

#include <deque>

std::vector<std::string> fake_variants;

namespace {

// The texts outlive every list made from them (a deque never moves them).
std::deque<std::string> *kept_texts()
{
    static std::deque<std::string> texts;
    return &texts;
}

} // namespace

extern "C" {
void __real__Z22list_graphics_variantsP14growable_arrayS0_PKc(growable_array *paths, growable_array *names,
                                                               const char *prefix);

void __wrap__Z22list_graphics_variantsP14growable_arrayS0_PKc(growable_array *paths, growable_array *names,
                                                               const char *prefix)
{
    if (fake_variants.empty()) {
        __real__Z22list_graphics_variantsP14growable_arrayS0_PKc(paths, names, prefix);
        return;
    }
    for (growable_array *list : {paths, names}) {
        if (list->element_size != sizeof(char *))
            growable_init(list, sizeof(char *));
        list->count = 0;
    }
    std::deque<std::string> *texts = kept_texts();
    for (const std::string &name : fake_variants) {
        // The list entries are bare char pointers, so each text is stored in the deque first and
        // its address taken from there.
        texts->push_back(name);
        const char *n = texts->back().c_str();
        growable_append(names, &n);
        texts->push_back("@" + name + ".png");
        const char *p = texts->back().c_str();
        growable_append(paths, &p);
    }
}
}
