/*
 * Builds an ICO file from PNG images: a six-byte header, one sixteen-byte directory entry per
 * image, and then the PNGs in the same order. ico_file checks each image as it writes that image's
 * entry. A running offset makes each entry point to where its PNG will start once all entries are
 * written. The put_ helpers write little-endian values by emitting the low half before the high
 * half.
 */
#include "ico_writer.hpp"

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace kestrova::tools {
namespace {

constexpr std::size_t HEADER_BYTES = 6;  // ICONDIR
constexpr std::size_t ENTRY_BYTES = 16;  // ICONDIRENTRY

void put_u8(std::string& out, unsigned value) { out.push_back(static_cast<char>(value & 0xFFu)); }

void put_u16(std::string& out, unsigned value) {
    put_u8(out, value);
    put_u8(out, value >> 8);
}

void put_u32(std::string& out, std::uint32_t value) {
    // put_u32(out, 0x12345678) writes 78 56 34 12.
    put_u16(out, value & 0xFFFFu);
    put_u16(out, value >> 16);
}

}  // namespace

std::string ico_file(const std::vector<IcoImage>& images) {
    if (images.empty() || images.size() > std::numeric_limits<std::uint16_t>::max()) {
        throw std::invalid_argument("an icon file holds 1 to 65535 images");
    }
    // The first PNG starts after the header and every entry; with seven images that is 6 + 16 × 7
    // = 118.
    std::size_t offset = HEADER_BYTES + ENTRY_BYTES * images.size();
    std::string out;
    put_u16(out, 0);  // reserved
    put_u16(out, 1);  // type: icon (2 would be a cursor)
    put_u16(out, static_cast<unsigned>(images.size()));
    for (const IcoImage& image : images) {
        if (image.size < 1 || image.size > 256) {
            throw std::invalid_argument("an icon image is 1 to 256 pixels wide, not " +
                                        std::to_string(image.size));
        }
        if (image.png.empty()) throw std::invalid_argument("an icon image has no PNG data");
        // Keeps both the PNG's size and the running offset within the entry's 32-bit fields.
        if (offset + image.png.size() > std::numeric_limits<std::uint32_t>::max()) {
            throw std::invalid_argument("the icon file would exceed 4 GiB");
        }
        // Width and height are one byte each; 0 stands for 256.
        put_u8(out, static_cast<unsigned>(image.size % 256));
        // The height equals the width because images are square; a 256-pixel image writes 256 %
        // 256 = 0 here.
        put_u8(out, static_cast<unsigned>(image.size % 256));
        put_u8(out, 0);    // colours in the palette: none
        put_u8(out, 0);    // reserved
        put_u16(out, 1);   // colour planes
        put_u16(out, 32);  // bits per pixel
        put_u32(out, static_cast<std::uint32_t>(image.png.size()));
        put_u32(out, static_cast<std::uint32_t>(offset));
        offset += image.png.size();
    }
    // PNGs are appended in entry order, so each one lands at the offset its entry recorded.
    for (const IcoImage& image : images) out += image.png;
    return out;
}

}  // namespace kestrova::tools
