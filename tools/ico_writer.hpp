#pragma once
// A Windows icon file (ICO) from PNG images, the form Windows reads for every
// size since Vista: an ICONDIR header, one ICONDIRENTRY per image and the PNG
// files themselves, one after the other. All numbers are little-endian.

#include <string>
#include <vector>

namespace kestrova::tools {

struct IcoImage {
    int size = 0;     // width and height in pixels, 1 to 256
    std::string png;  // a complete PNG file of that size, 32-bit RGBA
};

// The bytes of an icon file holding `images` in the order given. Throws
// std::invalid_argument for no images, more than 65535, a size outside 1..256
// or an empty PNG.
std::string ico_file(const std::vector<IcoImage>& images);

}  // namespace kestrova::tools
