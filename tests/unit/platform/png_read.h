// A PNG file's pixels as 0x00RRGGBB, read by the platform's own decoder
// (cairo on Linux, WIC on Windows), for tests that look at what a back end
// wrote. Empty when the file is no PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::vector<std::uint32_t> read_png(const std::string& path, int& width, int& height);
