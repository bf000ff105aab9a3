#include "blocklink/link_startup.h"

int start_block_link()
{
    return 0;
}

void probe_20v_na()
{
}
