// GIF decoding with giflib, record by record, so that no frame size is trusted before it is checked.
#include "platform/graphics/Gif.h"

#include <cstring>
#include <gif_lib.h>

namespace vs::gif {

namespace {

struct Reader {
    Bytes bytes;
    std::size_t position { 0 };
};

int readBytes(GifFileType* file, GifByteType* out, int length)
{
    auto* reader = static_cast<Reader*>(file->UserData);
    if (length <= 0)
        return 0;
    std::size_t count = std::min(std::size_t(length), reader->bytes.size() - reader->position);
    std::memcpy(out, reader->bytes.data() + reader->position, count);
    reader->position += count;
    return int(count);
}

struct GifClose {
    void operator()(GifFileType* file) const
    {
        int error = 0;
        DGifCloseFile(file, &error);
    }
};

}

bool sniff(Bytes bytes)
{
    return bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0);
}

Result<Bitmap> decode(Bytes bytes)
{
    if (!sniff(bytes))
        return DecodeError { 0, "gif: no signature" };
    Reader reader { bytes, 0 };
    int error = 0;
    std::unique_ptr<GifFileType, GifClose> file(DGifOpen(&reader, readBytes, &error));
    if (!file)
        return DecodeError { 0, "gif: bad header" };
    if (!bitmapSizeAllowed(file->SWidth, file->SHeight))
        return DecodeError { 6, "gif: screen too large" };
    int transparent = -1;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(file.get(), &record) == GIF_ERROR)
            return DecodeError { reader.position, "gif: bad record" };
        if (record == TERMINATE_RECORD_TYPE)
            return DecodeError { reader.position, "gif: no frame" };
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* extension = nullptr;
            if (DGifGetExtension(file.get(), &code, &extension) == GIF_ERROR)
                return DecodeError { reader.position, "gif: bad extension" };
            if (code == GRAPHICS_EXT_FUNC_CODE && extension && extension[0] >= 4) {
                GraphicsControlBlock control;
                if (DGifExtensionToGCB(extension[0], extension + 1, &control) == GIF_OK)
                    transparent = control.TransparentColor;
            }
            while (extension) {
                if (DGifGetExtensionNext(file.get(), &extension) == GIF_ERROR)
                    return DecodeError { reader.position, "gif: bad extension" };
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(file.get()) == GIF_ERROR)
            return DecodeError { reader.position, "gif: bad frame header" };
        GifImageDesc const& frame = file->Image;
        ColorMapObject const* colors = frame.ColorMap ? frame.ColorMap : file->SColorMap;
        if (!colors)
            return DecodeError { reader.position, "gif: no colour table" };
        // The frame must lie on the logical screen, whose size was checked above.
        if (frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0 || frame.Left > file->SWidth - frame.Width
            || frame.Top > file->SHeight - frame.Height)
            return DecodeError { reader.position, "gif: frame outside the screen" };
        auto made = makeBitmap(file->SWidth, file->SHeight, 6, "gif: screen too large");
        if (!made.ok())
            return made.error();
        Bitmap& bitmap = made.value();
        std::vector<GifPixelType> line(std::size_t(frame.Width));
        auto putLine = [&](int y) {
            for (int x = 0; x < frame.Width; ++x) {
                int index = line[std::size_t(x)];
                if (index == transparent || index >= colors->ColorCount)
                    continue;
                GifColorType color = colors->Colors[index];
                bitmap.at(frame.Left + x, frame.Top + y) = opaquePixel(color.Red, color.Green, color.Blue);
            }
        };
        if (frame.Interlace) {
            static int const starts[] = { 0, 4, 2, 1 }, steps[] = { 8, 8, 4, 2 };
            for (int pass = 0; pass < 4; ++pass) {
                for (int y = starts[pass]; y < frame.Height; y += steps[pass]) {
                    if (DGifGetLine(file.get(), line.data(), frame.Width) == GIF_ERROR)
                        return std::move(bitmap);
                    putLine(y);
                }
            }
        } else {
            for (int y = 0; y < frame.Height; ++y) {
                // A frame cut short keeps the rows it has, as viewers show it.
                if (DGifGetLine(file.get(), line.data(), frame.Width) == GIF_ERROR)
                    return std::move(bitmap);
                putLine(y);
            }
        }
        return std::move(bitmap);
    }
}

}
