/*
 * Keeps elements of one fixed size in a single block that doubles when it is full. growable_init
 * must run first, because the element size it stores drives the arithmetic of the other calls.
 * Elements are copied as raw bytes, and removal closes the gap while keeping the order. An append
 * may move the block, so pointers into it don't outlast one.
 */
#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

int growable_init(growable_array *array, int32_t element_size)
{
    array->count = 0;
    array->element_size = element_size;
    array->data = malloc(16 * (size_t)element_size);
    array->capacity = array->data ? 16 : 0;
    return array->data != nullptr;
}

int growable_append(growable_array *array, const void *element)
{
    if (array->count >= array->capacity) {
        int32_t capacity = array->capacity > 0 ? array->capacity * 2 : 16;
        // The result goes to a separate variable, so the old block and its elements survive a
        // failed realloc.
        void *data = realloc(array->data, (size_t)capacity * (size_t)array->element_size);
        if (!data)
            return 0;
        array->data = data;
        array->capacity = capacity;
    }
    char *slot = (char *)array->data + (size_t)array->count * (size_t)array->element_size;
    if (element)
        memcpy(slot, element, (size_t)array->element_size);
    else
        memset(slot, 0, (size_t)array->element_size);
    array->count++;
    return 1;
}

void growable_remove(growable_array *array, int32_t index)
{
    if (index < 0 || index >= array->count)
        return;
    char *base = (char *)array->data;
    size_t size = (size_t)array->element_size;
    memmove(base + (size_t)index * size, base + ((size_t)index + 1) * size,
            (size_t)(array->count - index - 1) * size);
    array->count--;
}

void growable_free(growable_array *array)
{
    free(array->data);
    array->data = nullptr;
    array->capacity = 0;
    array->count = 0;
}
