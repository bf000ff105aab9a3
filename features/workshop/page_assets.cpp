/*
 * Finds an embedded page file by its exact path, letter case included.
 */
#include "page_assets.h"

#include <cstring>

const PageAsset* find_page_asset(const char* path)
{
    for (std::size_t i = 0; i < page_asset_count; ++i)
        if (std::strcmp(page_assets[i].path, path) == 0)
            return &page_assets[i];
    return nullptr;
}
