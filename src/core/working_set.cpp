// The request to keep the process's memory resident.
#include "core/core.h"

int working_set_range(uint64_t physical_bytes, uint32_t *minimum, uint32_t *maximum)
{
    if (physical_bytes < 67108864u)
        return 0;
    uint64_t top = physical_bytes < 2147483648u ? physical_bytes : 2147483648u;
    *maximum = (uint32_t)(top - 33554432u);
    *minimum = *maximum < 1073741824u ? *maximum : 1073741824u;
    return 1;
}

void set_working_set()
{
    uint32_t minimum, maximum;
    if (!working_set_range(get_physical_memory_bytes(), &minimum, &maximum)) {
        log_printf("Working set left alone - less than 64 MB physical memory\n");
        return;
    }
    log_printf("Setting working set range to %u - %u\n", minimum, maximum);
    // Linux has no unprivileged way to pin a range of the working set.
    log_printf("Working set update failed\n");
}
