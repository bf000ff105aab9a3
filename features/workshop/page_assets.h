// The page's files, embedded at build time from page/ (embed_page.cmake),
// so that the program asks no other host and reads no file to serve them.
#pragma once

#include <cstddef>

struct PageAsset {
    const char* path;         // relative to page/, "index.html"
    const char* content_type;
    const unsigned char* bytes;
    std::size_t size;
};

extern const PageAsset page_assets[];
extern const std::size_t page_asset_count;

// The asset at `path` (relative to page/), null when there is none.
const PageAsset* find_page_asset(const char* path);
