// JPEG decoding with libjpeg-turbo; its messages are dropped and its fatal errors end the decode.
#include "platform/graphics/Jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace vs::jpeg {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void exitWithError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void dropMessage(j_common_ptr) { }
void dropWarning(j_common_ptr, int) { }

// Everything that must survive the longjmp lives outside the function that calls setjmp.
struct Decoder {
    jpeg_decompress_struct info {};
    ErrorManager errors {};
    std::vector<JSAMPLE> row;
    Bitmap bitmap;
    ~Decoder() { jpeg_destroy_decompress(&info); }
};

bool run(Decoder& decoder, Bytes bytes, DecodeError& failure)
{
    auto& info = decoder.info;
    if (setjmp(decoder.errors.jump)) {
        failure = { bytes.size(), "jpeg: corrupt data" };
        return false;
    }
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        failure = { 0, "jpeg: no image" };
        return false;
    }
    // A picture larger than the request can use is decoded scaled down (1/2, 1/4 or 1/8), which
    // libjpeg does for a fraction of the work of a full decode; sides beyond any picture's are refused.
    if (info.image_width > unsigned(maximumImageDimension) || info.image_height > unsigned(maximumImageDimension)) {
        failure = { 0, "jpeg: image too large" };
        return false;
    }
    for (unsigned denominator = 1; denominator <= 8; denominator *= 2) {
        info.scale_num = 1;
        info.scale_denom = denominator;
        jpeg_calc_output_dimensions(&info);
        if (bitmapSizeAllowed(info.output_width, info.output_height))
            break;
    }
    if (!bitmapSizeAllowed(info.output_width, info.output_height)) {
        failure = { 0, "jpeg: image too large" };
        return false;
    }
    bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // Photoshop writes CMYK JPEGs with inverted values and says so in its Adobe marker.
    bool inverted = cmyk && info.saw_Adobe_marker;
    jpeg_start_decompress(&info);
    {
        // Scoped so that no object with a destructor is alive when libjpeg jumps out.
        auto made = makeBitmap(info.output_width, info.output_height, 0, "jpeg: image too large");
        if (!made.ok()) {
            failure = made.error();
            return false;
        }
        decoder.bitmap = std::move(made.value());
    }
    int components = info.output_components;
    decoder.row.resize(std::size_t(info.output_width) * std::size_t(components));
    while (info.output_scanline < info.output_height) {
        int y = int(info.output_scanline);
        JSAMPROW rows[] = { decoder.row.data() };
        if (jpeg_read_scanlines(&info, rows, 1) != 1)
            break;
        auto* out = &decoder.bitmap.at(0, y);
        JSAMPLE const* in = decoder.row.data();
        for (unsigned x = 0; x < info.output_width; ++x, in += components) {
            if (components == 4) {
                int c = in[0], m = in[1], yellow = in[2], k = in[3];
                if (!inverted) {
                    c = 255 - c;
                    m = 255 - m;
                    yellow = 255 - yellow;
                    k = 255 - k;
                }
                out[x] = opaquePixel(std::uint8_t(c * k / 255), std::uint8_t(m * k / 255), std::uint8_t(yellow * k / 255));
            } else if (components == 3) {
                out[x] = opaquePixel(in[0], in[1], in[2]);
            } else {
                out[x] = opaquePixel(in[0], in[0], in[0]);
            }
        }
    }
    // Rows a truncated file did not reach stay transparent; the decode itself counts.
    jpeg_abort_decompress(&info);
    return true;
}

}

bool sniff(Bytes bytes)
{
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

Result<Bitmap> decode(Bytes bytes)
{
    if (bytes.empty())
        return DecodeError { 0, "jpeg: no data" };
    Decoder decoder;
    decoder.info.err = jpeg_std_error(&decoder.errors.base);
    decoder.errors.base.error_exit = exitWithError;
    decoder.errors.base.output_message = dropMessage;
    decoder.errors.base.emit_message = dropWarning;
    jpeg_create_decompress(&decoder.info);
    DecodeError failure;
    if (!run(decoder, bytes, failure))
        return failure;
    return std::move(decoder.bitmap);
}

}
