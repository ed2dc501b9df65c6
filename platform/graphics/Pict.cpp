// PICT decoding after Inside Macintosh: Imaging With QuickDraw, appendix A ("Picture Opcodes"), and
// the QuickTime picture opcode 0x8200 of Inside Macintosh: QuickTime.
#include "platform/graphics/Pict.h"

#include "platform/graphics/Jpeg.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vs::pict {

namespace {

// Big-endian reads that never pass the end: a read past it yields 0 and marks the reader failed.
class Reader {
public:
    explicit Reader(Bytes bytes, std::size_t position = 0) : m_bytes(bytes), m_position(position) { }
    std::size_t position() const { return m_position; }
    std::size_t remaining() const { return m_position < m_bytes.size() ? m_bytes.size() - m_position : 0; }
    bool failed() const { return m_failed; }
    Bytes bytes() const { return m_bytes; }

    std::uint8_t u8()
    {
        if (remaining() < 1)
            return fail();
        return m_bytes[m_position++];
    }
    std::uint16_t u16()
    {
        if (remaining() < 2)
            return fail();
        std::uint16_t value = std::uint16_t(m_bytes[m_position] << 8 | m_bytes[m_position + 1]);
        m_position += 2;
        return value;
    }
    std::int16_t s16() { return std::int16_t(u16()); }
    std::uint32_t u32()
    {
        std::uint32_t high = u16();
        return high << 16 | u16();
    }
    bool skip(std::size_t count)
    {
        if (count > remaining()) {
            fail();
            return false;
        }
        m_position += count;
        return true;
    }
    std::optional<Bytes> take(std::size_t count)
    {
        if (count > remaining()) {
            fail();
            return std::nullopt;
        }
        Bytes out = m_bytes.subspan(m_position, count);
        m_position += count;
        return out;
    }
    void alignToWord(std::size_t origin)
    {
        if ((m_position - origin) % 2 != 0)
            skip(1);
    }

private:
    std::uint8_t fail()
    {
        m_failed = true;
        m_position = m_bytes.size();
        return 0;
    }
    Bytes m_bytes;
    std::size_t m_position;
    bool m_failed { false };
};

struct Rect {
    int top { 0 }, left { 0 }, bottom { 0 }, right { 0 };
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
};

Rect readRect(Reader& reader)
{
    Rect rect;
    rect.top = reader.s16();
    rect.left = reader.s16();
    rect.bottom = reader.s16();
    rect.right = reader.s16();
    return rect;
}

// PackBits, in bytes or (for 16-bit pixels) in 2-byte words: a flag byte n, then n+1 literal units
// for n in 0..127, or one unit repeated 1-n times for n in -127..-1; -128 is nothing.
void unpackBits(Bytes packed, std::vector<std::uint8_t>& row, std::size_t unit)
{
    std::size_t out = 0, in = 0;
    while (in < packed.size() && out < row.size()) {
        auto flag = std::int8_t(packed[in++]);
        if (flag >= 0) {
            std::size_t count = (std::size_t(flag) + 1) * unit;
            count = std::min({ count, packed.size() - in, row.size() - out });
            std::memcpy(row.data() + out, packed.data() + in, count);
            in += (std::size_t(flag) + 1) * unit;
            out += count;
        } else if (flag != -128) {
            if (unit > packed.size() - in)
                break;
            for (int repeat = 0; repeat < 1 - flag && out < row.size(); ++repeat) {
                for (std::size_t byte = 0; byte < unit && out < row.size(); ++byte)
                    row[out++] = packed[in + byte];
            }
            in += unit;
        }
    }
}

// The pixel-map fields that follow rowBytes (Imaging With QuickDraw, 4-46 "PixMap").
struct PixMap {
    int rowBytes { 0 };
    bool isPixMap { false };
    Rect bounds;
    int packType { 0 };
    int pixelSize { 1 };
    int componentCount { 1 };
    std::vector<std::uint32_t> colors; // by index; empty for direct pixels and 1-bit bitmaps
};

constexpr std::uint16_t pixMapFlag = 0x8000;

DecodeError error(Reader const& reader, char const* message) { return DecodeError { reader.position(), message }; }

std::optional<DecodeError> readPixMapFields(Reader& reader, PixMap& map)
{
    map.bounds = readRect(reader);
    if (!map.isPixMap)
        return std::nullopt;
    reader.u16(); // pmVersion
    map.packType = reader.u16();
    reader.skip(4 + 4 + 4); // packSize, hRes, vRes
    reader.u16(); // pixelType
    map.pixelSize = reader.u16();
    map.componentCount = reader.u16();
    reader.skip(2 + 4 + 4 + 4); // cmpSize, planeBytes, pmTable, pmReserved
    if (reader.failed())
        return error(reader, "pict: pixel map past end");
    switch (map.pixelSize) {
    case 1: case 2: case 4: case 8: case 16: case 32:
        return std::nullopt;
    default:
        return error(reader, "pict: unsupported pixel size");
    }
}

// Colour table (4-48 "ColorTable"): seed, flags, size - 1, then value and 16-bit red, green, blue.
std::optional<DecodeError> readColorTable(Reader& reader, PixMap& map)
{
    reader.u32();
    std::uint16_t flags = reader.u16();
    int count = int(reader.u16()) + 1;
    if (reader.failed() || count > 256 || std::size_t(count) * 8 > reader.remaining())
        return error(reader, "pict: bad colour table");
    // Indices the table leaves out show black.
    map.colors.assign(std::size_t(1) << std::min(map.pixelSize, 8), opaquePixel(0, 0, 0));
    for (int entry = 0; entry < count; ++entry) {
        std::uint16_t value = reader.u16();
        std::uint8_t red = std::uint8_t(reader.u16() >> 8), green = std::uint8_t(reader.u16() >> 8), blue = std::uint8_t(reader.u16() >> 8);
        // Device colour tables (flag 0x8000) are in index order and their value fields mean nothing.
        std::size_t index = (flags & 0x8000) ? std::size_t(entry) : std::size_t(value);
        if (index < map.colors.size())
            map.colors[index] = opaquePixel(red, green, blue);
    }
    return std::nullopt;
}

// The pixels of map, rows packed or not as rowBytes and packType say, into a bitmap of its bounds.
Result<Bitmap> readPixels(Reader& reader, PixMap const& map, bool packed)
{
    int width = map.bounds.width(), height = map.bounds.height();
    auto made = makeBitmap(width, height, reader.position(), "pict: bitmap size not allowed", 0xFF000000u);
    if (!made.ok())
        return made.error();
    Bitmap& bitmap = made.value();
    std::int64_t bitsNeeded = std::int64_t(width) * (map.isPixMap ? map.pixelSize : 1);
    bool direct = map.isPixMap && map.pixelSize >= 16;
    int packType = map.packType;
    if (direct && packType == 0)
        packType = map.pixelSize == 32 ? 4 : 3;
    if (direct && map.pixelSize == 32 && packType == 2)
        bitsNeeded = std::int64_t(width) * 24;
    if (map.rowBytes * std::int64_t(8) < bitsNeeded)
        return error(reader, "pict: rowBytes too small for the bounds");

    bool rowsPacked = packed && map.rowBytes >= 8 && packType != 1 && packType != 2;
    std::size_t rowLength = std::size_t(map.rowBytes);
    if (direct && map.pixelSize == 32 && packType == 2)
        rowLength = std::size_t(width) * 3;
    std::vector<std::uint8_t> row(rowLength);
    for (int y = 0; y < height; ++y) {
        std::size_t rowStart = reader.position();
        if (rowsPacked) {
            std::size_t count = map.rowBytes > 250 ? reader.u16() : reader.u8();
            auto data = reader.take(count);
            if (!data)
                return DecodeError { rowStart, "pict: packed row past end" };
            std::fill(row.begin(), row.end(), 0);
            unpackBits(*data, row, direct && map.pixelSize == 16 ? 2 : 1);
        } else {
            auto data = reader.take(rowLength);
            if (!data)
                return DecodeError { rowStart, "pict: row past end" };
            std::memcpy(row.data(), data->data(), rowLength);
        }
        std::uint32_t* out = &bitmap.at(0, y);
        if (!map.isPixMap) {
            for (int x = 0; x < width; ++x)
                out[x] = (row[std::size_t(x) / 8] >> (7 - x % 8)) & 1 ? opaquePixel(0, 0, 0) : opaquePixel(255, 255, 255);
        } else if (map.pixelSize <= 8) {
            int bits = map.pixelSize, perByte = 8 / bits, mask = (1 << bits) - 1;
            for (int x = 0; x < width; ++x) {
                // The table has 2^pixelSize entries, so every index of pixelSize bits is inside it.
                int index = (row[std::size_t(x / perByte)] >> ((perByte - 1 - x % perByte) * bits)) & mask;
                out[x] = map.colors[std::size_t(index)];
            }
        } else if (map.pixelSize == 16) {
            for (int x = 0; x < width; ++x) {
                int word = row[std::size_t(x) * 2] << 8 | row[std::size_t(x) * 2 + 1];
                auto expand = [](int five) { return std::uint8_t(five << 3 | five >> 2); };
                out[x] = opaquePixel(expand(word >> 10 & 31), expand(word >> 5 & 31), expand(word & 31));
            }
        } else if (rowsPacked) {
            // Packed 32-bit rows hold one plane per component, alpha (when present) first.
            std::size_t planes = map.componentCount >= 4 ? 4 : 3, first = planes - 3;
            if (std::size_t(width) * planes > row.size())
                return DecodeError { rowStart, "pict: rowBytes too small for the components" };
            for (int x = 0; x < width; ++x)
                out[x] = opaquePixel(row[first * width + x], row[(first + 1) * width + x], row[(first + 2) * width + x]);
        } else if (packType == 2) {
            for (int x = 0; x < width; ++x)
                out[x] = opaquePixel(row[std::size_t(x) * 3], row[std::size_t(x) * 3 + 1], row[std::size_t(x) * 3 + 2]);
        } else {
            for (int x = 0; x < width; ++x)
                out[x] = opaquePixel(row[std::size_t(x) * 4 + 1], row[std::size_t(x) * 4 + 2], row[std::size_t(x) * 4 + 3]);
        }
    }
    return std::move(made.value());
}

class Decoder {
public:
    Decoder(Bytes bytes, std::size_t start) : m_reader(bytes, start), m_start(start) { }
    Result<Bitmap> run();

private:
    std::optional<DecodeError> bitmapOpcode(std::uint16_t opcode);
    std::optional<DecodeError> quickTimeOpcode();
    std::optional<DecodeError> pixPatOpcode();
    std::optional<DecodeError> skipOpcodeData(std::uint16_t opcode);
    std::optional<DecodeError> skipRegion();
    bool skipWordLength() { return m_reader.skip(m_reader.u16()); }
    bool skipText(std::size_t before)
    {
        m_reader.skip(before);
        return m_reader.skip(m_reader.u8());
    }
    std::optional<DecodeError> ensureCanvas();
    // Draws the srcRect part of source (whose top left sits at sourceBounds' corner) into destination,
    // both in picture coordinates, scaled to fit; an error once the picture has drawn far more
    // pixels than it has.
    std::optional<DecodeError> draw(Bitmap const& source, Rect sourceBounds, Rect sourceRect, Rect destination);

    Reader m_reader;
    std::size_t m_start;
    int m_version { 0 };
    Rect m_frame;
    std::optional<Bitmap> m_canvas;
    bool m_drew { false };
    std::int64_t m_pixelsDrawn { 0 };
};

// Real pictures draw each pixel of their frame about once (bands of bitmaps side by side); a few
// overlapping layers are plausible, a bitmap stretched over the whole frame again and again is not.
constexpr std::int64_t maximumDrawnPixelsPerFramePixel = 16;

std::optional<DecodeError> Decoder::ensureCanvas()
{
    if (m_canvas)
        return std::nullopt;
    auto made = makeBitmap(m_frame.width(), m_frame.height(), m_start + 2, "pict: frame size not allowed");
    if (!made.ok())
        return made.error();
    m_canvas = std::move(made.value());
    return std::nullopt;
}

std::optional<DecodeError> Decoder::draw(Bitmap const& source, Rect sourceBounds, Rect sourceRect, Rect destination)
{
    if (sourceRect.empty() || destination.empty())
        return std::nullopt;
    Bitmap& canvas = *m_canvas;
    // Clipped to the frame once; the work is the pixels that land in it.
    int firstX = std::max(destination.left, m_frame.left), lastX = std::min(destination.right, m_frame.right);
    int firstY = std::max(destination.top, m_frame.top), lastY = std::min(destination.bottom, m_frame.bottom);
    if (firstX >= lastX || firstY >= lastY) {
        m_drew = true;
        return std::nullopt;
    }
    m_pixelsDrawn += std::int64_t(lastX - firstX) * (lastY - firstY);
    if (m_pixelsDrawn > maximumDrawnPixelsPerFramePixel * std::int64_t(canvas.pixels.size()))
        return DecodeError { m_reader.position(), "pict: drawing far exceeds the picture" };
    // Which source column each destination column shows, worked out once for all rows.
    std::vector<int> columns(std::size_t(lastX - firstX));
    for (int x = firstX; x < lastX; ++x)
        columns[std::size_t(x - firstX)] = sourceRect.left + int(std::int64_t(x - destination.left) * sourceRect.width() / destination.width()) - sourceBounds.left;
    for (int y = firstY; y < lastY; ++y) {
        int sourceY = sourceRect.top + int(std::int64_t(y - destination.top) * sourceRect.height() / destination.height()) - sourceBounds.top;
        if (sourceY < 0 || sourceY >= source.height)
            continue;
        std::uint32_t* row = &canvas.at(firstX - m_frame.left, y - m_frame.top);
        std::uint32_t const* sourceRow = &source.pixels[std::size_t(sourceY) * std::size_t(source.width)];
        for (std::size_t index = 0; index < columns.size(); ++index) {
            int sourceX = columns[index];
            if (sourceX >= 0 && sourceX < source.width)
                row[index] = sourceRow[sourceX];
        }
    }
    m_drew = true;
    return std::nullopt;
}

std::optional<DecodeError> Decoder::skipRegion()
{
    std::size_t at = m_reader.position();
    std::uint16_t size = m_reader.u16();
    if (m_reader.failed() || size < 10 || !m_reader.skip(size - 2u))
        return DecodeError { at, "pict: bad region" };
    return std::nullopt;
}

std::optional<DecodeError> Decoder::bitmapOpcode(std::uint16_t opcode)
{
    bool direct = opcode == 0x9A || opcode == 0x9B;
    bool withRegion = opcode == 0x91 || opcode == 0x99 || opcode == 0x9B;
    bool packed = opcode != 0x90 && opcode != 0x91;
    if (direct)
        m_reader.u32(); // baseAddr, 0x000000FF
    PixMap map;
    std::uint16_t rowBytes = m_reader.u16();
    map.isPixMap = direct || (rowBytes & pixMapFlag);
    map.rowBytes = rowBytes & (map.isPixMap ? 0x3FFF : 0x7FFF);
    if (auto failure = readPixMapFields(m_reader, map))
        return failure;
    if (direct && map.pixelSize < 16)
        return error(m_reader, "pict: direct pixels of fewer than 16 bits");
    if (!direct && map.pixelSize > 8)
        return error(m_reader, "pict: indexed pixels of more than 8 bits");
    if (map.isPixMap && !direct) {
        if (auto failure = readColorTable(m_reader, map))
            return failure;
    }
    Rect sourceRect = readRect(m_reader), destination = readRect(m_reader);
    m_reader.u16(); // transfer mode: every mode is drawn as a copy
    if (withRegion) {
        if (auto failure = skipRegion())
            return failure;
    }
    if (m_reader.failed())
        return error(m_reader, "pict: bitmap header past end");
    if (map.bounds.empty())
        return error(m_reader, "pict: empty bitmap bounds");
    auto pixels = readPixels(m_reader, map, packed);
    if (!pixels.ok())
        return pixels.error();
    if (auto failure = ensureCanvas())
        return failure;
    return draw(pixels.value(), map.bounds, sourceRect, destination);
}

// A QuickTime compressed picture (opcode 0x8200): a transformation matrix, matte and mask, then an
// image description and the compressed data. Only 'jpeg' data is decoded; other codecs are skipped.
std::optional<DecodeError> Decoder::quickTimeOpcode()
{
    std::size_t at = m_reader.position();
    std::uint32_t length = m_reader.u32();
    auto data = m_reader.take(length);
    if (!data)
        return DecodeError { at, "pict: QuickTime data past end" };
    Reader quickTime(*data);
    quickTime.u16(); // version
    std::array<std::int32_t, 9> matrix {};
    for (auto& value : matrix)
        value = std::int32_t(quickTime.u32());
    std::uint32_t matteSize = quickTime.u32();
    readRect(quickTime); // matte rectangle
    quickTime.u16(); // transfer mode
    Rect sourceRect = readRect(quickTime);
    quickTime.u32(); // accuracy
    std::uint32_t maskSize = quickTime.u32();
    quickTime.skip(matteSize);
    quickTime.skip(maskSize);
    std::size_t description = quickTime.position();
    std::uint32_t descriptionSize = quickTime.u32();
    std::uint32_t codec = quickTime.u32();
    if (quickTime.failed() || descriptionSize < 86 || descriptionSize > quickTime.bytes().size() - description)
        return DecodeError { at + 4 + description, "pict: bad QuickTime image description" };
    if (codec != 0x6A706567) // 'jpeg'
        return std::nullopt;
    Reader fields(*data, description + 44);
    std::uint32_t dataSize = fields.u32();
    Bytes compressed = data->subspan(description + descriptionSize);
    if (dataSize > 0 && dataSize < compressed.size())
        compressed = compressed.first(dataSize);
    auto image = jpeg::decode(compressed);
    if (!image.ok())
        return DecodeError { at + 4 + description + descriptionSize, image.error().message };
    if (auto failure = ensureCanvas())
        return failure;
    Bitmap const& bitmap = image.value();
    Rect imageBounds { 0, 0, bitmap.height, bitmap.width };
    if (sourceRect.empty())
        sourceRect = imageBounds;
    // The matrix's scale and translation (16.16 fixed point) place the image in the picture.
    double scaleX = matrix[0] > 0 ? matrix[0] / 65536.0 : 1.0, scaleY = matrix[4] > 0 ? matrix[4] / 65536.0 : 1.0;
    int left = matrix[6] / 65536, top = matrix[7] / 65536;
    Rect destination { top, left, top + int(sourceRect.height() * scaleY + 0.5), left + int(sourceRect.width() * scaleX + 0.5) };
    return draw(bitmap, imageBounds, sourceRect, destination);
}

// BkPixPat, PnPixPat, FillPixPat: read and discarded.
std::optional<DecodeError> Decoder::pixPatOpcode()
{
    std::uint16_t type = m_reader.u16();
    m_reader.skip(8);
    if (type == 2) {
        m_reader.skip(6);
    } else if (type == 1) {
        PixMap map;
        std::uint16_t rowBytes = m_reader.u16();
        map.isPixMap = true;
        map.rowBytes = rowBytes & 0x3FFF;
        if (auto failure = readPixMapFields(m_reader, map))
            return failure;
        if (map.pixelSize > 8)
            return error(m_reader, "pict: pattern of direct pixels");
        if (auto failure = readColorTable(m_reader, map))
            return failure;
        if (map.bounds.empty())
            return error(m_reader, "pict: empty pattern");
        auto pixels = readPixels(m_reader, map, true);
        if (!pixels.ok())
            return pixels.error();
    }
    if (m_reader.failed())
        return error(m_reader, "pict: pattern past end");
    return std::nullopt;
}

std::optional<DecodeError> Decoder::skipOpcodeData(std::uint16_t opcode)
{
    std::size_t at = m_reader.position();
    bool ok = true;
    auto skip = [&](std::size_t count) { ok = m_reader.skip(count); };
    if (opcode >= 0x0100) {
        if (opcode <= 0x7FFF)
            skip(std::size_t(opcode >> 8) * 2);
        else if (opcode >= 0x8100)
            skip(m_reader.u32());
        return ok ? std::nullopt : std::optional(DecodeError { at, "pict: opcode data past end" });
    }
    switch (opcode) {
    case 0x00: case 0x17: case 0x18: case 0x19: case 0x1C: case 0x1E:
        break;
    case 0x01:
        return skipRegion();
    case 0x04:
        skip(1);
        break;
    case 0x03: case 0x05: case 0x08: case 0x0D: case 0x15: case 0x16: case 0x23: case 0xA0:
        skip(2);
        break;
    case 0x06: case 0x07: case 0x0B: case 0x0C: case 0x0E: case 0x0F: case 0x21:
        skip(4);
        break;
    case 0x1A: case 0x1B: case 0x1D: case 0x1F: case 0x22:
        skip(6);
        break;
    case 0x02: case 0x09: case 0x0A: case 0x10: case 0x20:
        skip(8);
        break;
    case 0x12: case 0x13: case 0x14:
        return pixPatOpcode();
    case 0x28:
        ok = skipText(4);
        break;
    case 0x29: case 0x2A:
        ok = skipText(1);
        break;
    case 0x2B:
        ok = skipText(2);
        break;
    case 0xA1:
        m_reader.u16();
        ok = skipWordLength();
        break;
    default:
        if ((opcode >= 0x24 && opcode <= 0x27) || (opcode >= 0x2C && opcode <= 0x2F) || (opcode >= 0x92 && opcode <= 0x97)
            || (opcode >= 0x9C && opcode <= 0x9F) || (opcode >= 0xA2 && opcode <= 0xAF)) {
            ok = skipWordLength();
        } else if (opcode >= 0x30 && opcode <= 0x8F) {
            // Shapes: rect, rrect, oval take a rectangle, arcs a rectangle and two angles; the "same"
            // variants (low 3 bits 8..F of each group of 16) repeat the last shape and take nothing,
            // except same-arc, which still takes its two angles. Polygons and regions carry a size.
            int group = opcode & 0xF0, same = opcode & 0x08;
            if (group == 0x70 || group == 0x80) {
                if (!same) {
                    std::uint16_t size = m_reader.u16();
                    ok = size >= 10 && m_reader.skip(size - 2u);
                }
            } else if (group == 0x60) {
                skip(same ? 4 : 12);
            } else if (!same) {
                skip(8);
            }
        } else if (opcode >= 0xD0 && opcode <= 0xFE) {
            skip(m_reader.u32());
        } else if (opcode >= 0xB0 && opcode <= 0xCF) {
            break;
        } else {
            return DecodeError { at, "pict: unknown opcode" };
        }
    }
    if (!ok || m_reader.failed())
        return DecodeError { at, "pict: opcode data past end" };
    return std::nullopt;
}

Result<Bitmap> Decoder::run()
{
    m_reader.u16(); // picSize: only the low 16 bits of the size, meaningless for large pictures
    m_frame = readRect(m_reader);
    if (m_reader.u8() == 0x11) {
        if (m_reader.u8() != 0x01)
            return DecodeError { m_start + 11, "pict: unknown version" };
        m_version = 1;
    } else {
        m_reader = Reader(m_reader.bytes(), m_start + 10);
        if (m_reader.u16() != 0x0011 || m_reader.u16() != 0x02FF)
            return DecodeError { m_start + 10, "pict: unknown version" };
        m_version = 2;
        // Version 2 pictures start with a header opcode; the extended form (version -2) gives the
        // picture's native resolution rectangle, in which all later coordinates are expressed.
        std::size_t at = m_reader.position();
        if (m_reader.u16() == 0x0C00) {
            std::int16_t headerVersion = m_reader.s16();
            m_reader.skip(2 + 4 + 4);
            Rect source = readRect(m_reader);
            m_reader.skip(4);
            if (headerVersion == -2 && !source.empty())
                m_frame = source;
        } else {
            m_reader = Reader(m_reader.bytes(), at);
        }
    }
    if (m_reader.failed() || m_frame.empty())
        return DecodeError { m_start + 2, "pict: empty frame" };

    for (;;) {
        if (m_version == 2)
            m_reader.alignToWord(m_start);
        std::size_t at = m_reader.position();
        std::uint16_t opcode = m_version == 1 ? m_reader.u8() : m_reader.u16();
        if (m_reader.failed()) {
            // Pictures cut off before their end opcode keep what they drew.
            if (m_drew)
                break;
            return DecodeError { at, "pict: no end opcode" };
        }
        if (opcode == 0xFF)
            break;
        std::optional<DecodeError> failure;
        if (opcode == 0x11 && m_version == 1)
            m_reader.u8();
        else if ((opcode >= 0x90 && opcode <= 0x91) || (opcode >= 0x98 && opcode <= 0x9B))
            failure = bitmapOpcode(opcode);
        else if (opcode == 0x8200)
            failure = quickTimeOpcode();
        else
            failure = skipOpcodeData(opcode);
        if (failure)
            return *failure;
    }
    if (!m_drew)
        return DecodeError { m_start, "pict: no bitmap in the picture" };
    return std::move(*m_canvas);
}

bool hasVersionAt(Bytes bytes, std::size_t start)
{
    if (bytes.size() < start + 14)
        return false;
    Bytes version = bytes.subspan(start + 10, 4);
    Reader frame(bytes, start + 2);
    Rect rect = readRect(frame);
    if (rect.empty())
        return false;
    return (version[0] == 0x11 && version[1] == 0x01)
        || (version[0] == 0x00 && version[1] == 0x11 && version[2] == 0x02 && version[3] == 0xFF);
}

}

std::optional<std::size_t> pictureStart(Bytes bytes)
{
    for (std::size_t start : { std::size_t(0), std::size_t(512) }) {
        if (hasVersionAt(bytes, start))
            return start;
    }
    return std::nullopt;
}

bool sniff(Bytes bytes)
{
    return pictureStart(bytes).has_value();
}

Result<Bitmap> decode(Bytes bytes)
{
    auto start = pictureStart(bytes);
    if (!start)
        return DecodeError { 0, "pict: no picture header" };
    return Decoder(bytes, *start).run();
}

}
