// Vector pictures drawn at the size they are shown at: PDF pages and EPS files rendered straight
// into the box, giant pages as cheaply as small ones, and the result matching the engine's own
// command-line rendering of that size.
#include "support/TestSupport.h"

#include "platform/graphics/ImageIO.h"
#include "platform/graphics/Pdf.h"
#include "platform/graphics/Png.h"
#include "platform/graphics/PostScript.h"

#include <cairo-pdf.h>
#include <cmath>
#include <sys/wait.h>

using namespace vs;

namespace {

// A PDF page of width x height points: its left half blue, a red disc and a black diagonal line
// drawn over it, the rest transparent. Sharp edges everywhere, and no text (whose hinting differs
// between renderers).
std::string makePDF(test::TemporaryFolder& folder, std::string const& name, double width, double height)
{
    std::string path = folder.file(name);
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), width, height);
    cairo_t* context = cairo_create(surface);
    cairo_set_source_rgb(context, 0, 0, 1);
    cairo_rectangle(context, 0, 0, width / 2, height);
    cairo_fill(context);
    cairo_set_source_rgb(context, 1, 0, 0);
    cairo_arc(context, width * 0.7, height * 0.5, height * 0.3, 0, 2 * M_PI);
    cairo_fill(context);
    cairo_set_source_rgb(context, 0, 0, 0);
    cairo_set_line_width(context, height / 25);
    cairo_move_to(context, 0, 0);
    cairo_line_to(context, width, height);
    cairo_stroke(context);
    cairo_destroy(context);
    cairo_surface_destroy(surface);
    return path;
}

std::string const smallEPS = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n%%EndComments\n"
                             "0 0 1 setrgbcolor 0 0 50 50 rectfill showpage\n";

// Each pixel of the image composited over white, as opaque 0xRRGGBB.
std::uint32_t overWhite(std::uint32_t premultiplied)
{
    std::uint32_t alpha = premultiplied >> 24, result = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        result |= std::min<std::uint32_t>(255, (premultiplied >> shift & 0xFF) + (255 - alpha)) << shift;
    return result;
}

struct Difference {
    double meanPerChannel { 0 };
    double fractionFar { 0 }; // pixels with a channel more than 48 apart
};

Difference compare(Image const& ours, Bitmap const& theirs)
{
    Difference difference;
    cairo_surface_t* surface = ours.surface();
    cairo_surface_flush(surface);
    int stride = cairo_image_surface_get_stride(surface);
    double total = 0;
    std::size_t far = 0;
    for (int y = 0; y < theirs.height; ++y) {
        auto const* row = reinterpret_cast<std::uint32_t const*>(cairo_image_surface_get_data(surface) + std::size_t(y) * std::size_t(stride));
        for (int x = 0; x < theirs.width; ++x) {
            std::uint32_t a = overWhite(row[x]), b = overWhite(theirs.at(x, y));
            int largest = 0;
            for (int shift = 0; shift <= 16; shift += 8) {
                int delta = std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF));
                total += delta;
                largest = std::max(largest, delta);
            }
            far += largest > 48;
        }
    }
    double pixels = double(theirs.width) * theirs.height;
    difference.meanPerChannel = total / (pixels * 3);
    difference.fractionFar = double(far) / pixels;
    return difference;
}

std::optional<Bitmap> pdftoppm(std::string const& pdf, int width, int height, std::string const& outputBase)
{
    std::string command = "pdftoppm -png -singlefile -scale-to-x " + std::to_string(width) + " -scale-to-y " + std::to_string(height) + " '"
        + pdf + "' '" + outputBase + "' 2>/dev/null";
    int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    std::string png = test::readFile(outputBase + ".png");
    auto decoded = png::decode(test::bytesOf(png));
    if (!decoded.ok())
        return std::nullopt;
    return std::move(decoded.value());
}

}

TEST(VectorRendering, PDFIsDrawnAtThePixelSizeOfItsBox)
{
    test::TemporaryFolder folder;
    std::string path = makePDF(folder, "small.pdf", 100, 50);
    struct Case {
        RenderBox box;
        int width, height;
    } const cases[] = {
        { { 0, 0, 1 }, 100, 50 },     // natural size
        { { 900, 900, 1 }, 900, 450 }, // enlarged into the preview box
        { { 900, 900, 2 }, 1800, 900 }, // twice the pixels on a 2x screen
        { { 64, 64, 1 }, 64, 32 },     // a small thumbnail
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        ImagePtr image = imageWithContentsOfFile(path, c.box);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->size(), (Size { 100, 50 }));
        EXPECT_EQ(image->pixelsWide(), c.width);
        EXPECT_EQ(image->pixelsHigh(), c.height);
        EXPECT_TRUE(image->isVector());
    }
    // Drawn, not enlarged: the blue half ends within one pixel at 900 x 450, where a 100 x 50
    // bitmap scaled up 9 times would fade over several.
    ImagePtr large = imageWithContentsOfFile(path, { 900, 900, 1 });
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(test::pixelAt(*large, 448, 400), 0xFF0000FFu);
    EXPECT_EQ(test::pixelAt(*large, 451, 400) >> 24, 0u);
}

TEST(VectorRendering, ShownAtAnotherSizeTheVectorPictureIsDrawnAgain)
{
    test::TemporaryFolder folder;
    ImagePtr image = imageWithContentsOfFile(makePDF(folder, "small.pdf", 100, 50), { 64, 64, 1 });
    ASSERT_NE(image, nullptr);
    image->setSize({ 900, 450 });
    BitmapPtr drawn = image->renderedBitmap();
    ASSERT_NE(drawn, nullptr);
    ImagePtr shown = Image::withBitmap(std::move(drawn));
    EXPECT_EQ(shown->pixelsWide(), 900);
    EXPECT_EQ(test::pixelAt(*shown, 448, 400), 0xFF0000FFu);
    EXPECT_EQ(test::pixelAt(*shown, 451, 400) >> 24, 0u);
    // Drawing into it makes it a bitmap, which is then resampled like any other.
    image->fill({ 0, 0, 1, 1 }, Color::deviceRGB(1, 1, 1, 1), CompositingOperation::DestinationOver);
    EXPECT_FALSE(image->isVector());
}

TEST(VectorRendering, AGiantPageCostsWhatItsThumbnailCosts)
{
    test::TemporaryFolder folder;
    for (double side : { 14400.0, 30000.0 }) {
        SCOPED_TRACE(side);
        ImagePtr image = imageWithContentsOfFile(makePDF(folder, "giant.pdf", side, side), { 256, 256, 1 });
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->size(), (Size { float(side), float(side) }));
        EXPECT_EQ(image->pixelsWide(), 256);
        EXPECT_EQ(test::pixelAt(*image, 10, 200), 0xFF0000FFu);
    }
    // Its natural size is beyond the render limits: it is drawn as large as they allow.
    ImagePtr natural = imageWithContentsOfFile(folder.file("giant.pdf"));
    ASSERT_NE(natural, nullptr);
    EXPECT_LE(double(natural->pixelsWide()) * natural->pixelsHigh(), maximumRenderPixels);
    EXPECT_LE(natural->pixelsWide(), int(maximumRenderDimension));
}

TEST(VectorRendering, EPSIsDrawnAtTheResolutionItsBoxNeeds)
{
    ImagePtr image = imageOfPostScriptData(smallEPS, {}, { 900, 900, 1 });
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), (Size { 100, 50 }));
    EXPECT_EQ(image->pixelsWide(), 900);
    EXPECT_EQ(image->pixelsHigh(), 450);
    EXPECT_EQ(test::pixelAt(*image, 448, 200), 0xFF0000FFu);
    EXPECT_EQ(test::pixelAt(*image, 451, 200) >> 24, 0u);
    // A page larger than the render limits, from its bounding box alone.
    ImagePtr giant = imageOfPostScriptData("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 30000 30000\n%%EndComments\n"
                                           "0 0 1 setrgbcolor 0 0 15000 30000 rectfill showpage\n",
        {}, { 256, 256, 1 });
    ASSERT_NE(giant, nullptr);
    EXPECT_EQ(giant->pixelsWide(), 256);
    EXPECT_EQ(test::pixelAt(*giant, 10, 10), 0xFF0000FFu);
}

TEST(VectorRendering, MatchesTheEnginesOwnCommandAtTheSameSize)
{
    if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    test::TemporaryFolder folder;
    std::string path = makePDF(folder, "small.pdf", 100, 50);
    for (auto [width, height] : { std::pair { 900, 450 }, std::pair { 256, 128 } }) {
        SCOPED_TRACE(width);
        ImagePtr ours = imageWithContentsOfFile(path, { float(width), float(height), 1 });
        ASSERT_NE(ours, nullptr);
        ASSERT_EQ(ours->pixelsWide(), width);
        auto theirs = pdftoppm(path, width, height, folder.file("reference"));
        ASSERT_TRUE(theirs.has_value());
        ASSERT_EQ(theirs->width, width);
        Difference difference = compare(*ours, *theirs);
        // Two renderers anti-alias edges a little differently; a resampled bitmap differs along
        // every edge by far more.
        EXPECT_LT(difference.meanPerChannel, 1.5);
        EXPECT_LT(difference.fractionFar, 0.002);

        // The same page drawn at its natural size and enlarged, as pictures once were.
        ImagePtr enlarged = imageWithContentsOfFile(path);
        ASSERT_NE(enlarged, nullptr);
        auto drawn = Image::withSize({ float(width), float(height) });
        drawn->draw(*enlarged, { 0, 0, float(width), float(height) }, { 0, 0, 100, 50 }, CompositingOperation::Copy, 1.0f);
        if (width > 100) {
            EXPECT_GT(compare(*drawn, *theirs).fractionFar, 2 * difference.fractionFar);
        }
    }
}

// The engine parses every PDF-based document: it is position-independent with full RELRO, and it
// links the distribution's libpoppler, which apt keeps up to date.
TEST(VectorRendering, ThePDFEngineIsHardenedAndLinksTheSystemsPoppler)
{
    std::string const engine = std::string(VISTREL_BUILD_DIR) + "/lib/vistrel-pdf";
    FILE* pipe = ::popen(("readelf -h -d '" + engine + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string dynamic;
    char buffer[4096];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        dynamic.append(buffer, count);
    ASSERT_EQ(::pclose(pipe), 0);
    EXPECT_NE(dynamic.find("DYN (Position-Independent Executable file)"), std::string::npos) << dynamic;
    EXPECT_NE(dynamic.find("BIND_NOW"), std::string::npos) << dynamic;
    EXPECT_NE(dynamic.find("libpoppler.so"), std::string::npos) << dynamic;
}

// EPS files as people have them: a high-resolution box that is not the integer one, a header
// without "EPSF", no showpage, images that ask to be interpolated. Each is drawn at the shape and
// with the content of its box, fully painted where it paints its whole box.
TEST(VectorRendering, EPSAsViewersDrawThem)
{
    std::string const fill = "1 0 0 setrgbcolor ";
    struct Case {
        char const* name;
        std::string bytes;
        int pixelsWide, pixelsHigh; // in a 64 x 64 box
    } const cases[] = {
        // gs crops to the high-resolution box; the picture is sized by the same box, not stretched.
        { "high-resolution box", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n%%HiResBoundingBox: 10 0 110 50\n%%EndComments\n"
            + fill + "10 0 100 50 rectfill showpage\n", 64, 32 },
        // A high-resolution box of no area is refused: the integer box crops, and sizes.
        { "refused high-resolution box", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n%%HiResBoundingBox: 0 0 0 0\n%%EndComments\n"
            + fill + "0 0 100 50 rectfill showpage\n", 64, 32 },
        // No "EPSF" on the first line: gs does not crop it; it is cropped to its box all the same.
        { "PS-Adobe-2.0 with a box", "%!PS-Adobe-2.0\n%%BoundingBox: 200 300 250 330\n%%EndComments\n" + fill + "200 300 50 30 rectfill showpage\n",
            64, 38 },
        { "%! with a box", "%!\n%%BoundingBox: 200 300 250 330\n" + fill + "200 300 50 30 rectfill showpage\n", 64, 38 },
        // No showpage: the page is shown for it.
        { "no showpage, EPSF", "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 50 30\n%%EndComments\n" + fill + "0 0 50 30 rectfill\n", 64, 38 },
        { "no showpage, no EPSF", "%!PS-Adobe-2.0\n%%BoundingBox: 200 300 250 330\n%%EndComments\n" + fill + "200 300 50 30 rectfill\n",
            64, 38 },
        { "no showpage, high-resolution box", "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 100 100\n%%HiResBoundingBox: 0 0 100 50\n%%EndComments\n"
            + fill + "0 0 100 50 rectfill\n", 64, 32 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePtr image = imageOfPostScriptData(c.bytes, {}, { 64, 64, 1 });
        if (!image) {
            ADD_FAILURE() << "no picture";
            continue;
        }
        EXPECT_EQ(image->pixelsWide(), c.pixelsWide);
        EXPECT_EQ(image->pixelsHigh(), c.pixelsHigh);
        for (auto [x, y] : { std::pair { 0, 0 }, { c.pixelsWide - 1, 0 }, { 0, c.pixelsHigh - 1 }, { c.pixelsWide - 1, c.pixelsHigh - 1 } })
            EXPECT_EQ(test::pixelAt(*image, x, y), 0xFFFF0000u) << x << "," << y;
    }
}

TEST(VectorRendering, ADocumentsOwnInterpolationIsKept)
{
    // A black and a white sample stretched over the box: interpolated, the middle is grey; not
    // asked, it stays the nearest sample (gs's faster drawing).
    auto eps = [](char const* interpolate) {
        return std::string("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 64 64\n%%EndComments\n64 64 scale /DeviceGray setcolorspace\n"
                           "<< /ImageType 1 /Width 2 /Height 1 /BitsPerComponent 8 /Decode [0 1] /ImageMatrix [2 0 0 -1 0 1]"
                           " /DataSource <00FF> ")
            + interpolate + " >> image showpage\n";
    };
    struct Case {
        char const* name;
        char const* interpolate;
        bool grey;
    } const cases[] = { { "asks", "/Interpolate true", true }, { "does not ask", "", false }, { "says no", "/Interpolate false", false } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePtr image = imageOfPostScriptData(eps(c.interpolate), {}, { 64, 64, 1 });
        ASSERT_NE(image, nullptr);
        int greys = 0;
        for (int x = 0; x < 64; ++x) {
            std::uint32_t blue = test::pixelAt(*image, x, 32) & 0xFF;
            greys += blue > 16 && blue < 240;
        }
        EXPECT_EQ(greys > 8, c.grey) << greys;
    }
}
