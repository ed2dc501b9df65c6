// The drawing and decoding libraries are loaded when one of their functions is first called, not
// with this library. A thumbnail that the PDF engine or gs draws needs none of them, and loading
// cairo (with the X11 libraries it brings), libtiff (with its codecs) and the rest took longer than
// the engine's whole drawing; lcms2 comes with colour conversions only. Each function below stands
// in for the library's own.
#include "platform/core/LazyLibrary.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <gif_lib.h>
#include <lcms2.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>

// jpeglib.h needs the standard types declared first.
#include <jpeglib.h>

VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, void, cairo_clip, (cairo_t * cr), (cr))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, void, cairo_close_path, (cairo_t * cr), (cr))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, cairo_t*, cairo_create, (cairo_surface_t * target), (target))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, void, cairo_destroy, (cairo_t * cr), (cr))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, void, cairo_fill, (cairo_t * cr), (cr))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, void, cairo_fill_preserve, (cairo_t * cr), (cr))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, cairo_pattern_t*, cairo_get_source, (cairo_t * cr), (cr))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, cairo_surface_t*, cairo_image_surface_create_for_data,
    (unsigned char* data, cairo_format_t format, int width, int height, int stride),
    (data, format, width, height, stride))
VISTREL_LAZY(
    VISTREL_CAIRO_LIBRARY, cairo_surface_t*, cairo_image_surface_create_from_png, (char const* filename), (filename))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, cairo_surface_t*, cairo_image_surface_create_from_png_stream,
    (cairo_read_func_t read_func, void* closure), (read_func, closure))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, int, cairo_image_surface_get_height, (cairo_surface_t * surface), (surface))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, int, cairo_image_surface_get_width, (cairo_surface_t * surface), (surface))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, void, cairo_line_to, (cairo_t * cr, double x, double y), (cr, x, y))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, void, cairo_move_to, (cairo_t * cr, double x, double y), (cr, x, y))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, void, cairo_paint, (cairo_t * cr), (cr))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, void, cairo_paint_with_alpha, (cairo_t * cr, double alpha), (cr, alpha))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, void, cairo_pattern_set_extend, (cairo_pattern_t * pattern, cairo_extend_t extend),
    (pattern, extend))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, void, cairo_pattern_set_filter, (cairo_pattern_t * pattern, cairo_filter_t filter),
    (pattern, filter))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, void, cairo_rectangle,
    (cairo_t * cr, double x, double y, double width, double height), (cr, x, y, width, height))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, void, cairo_scale, (cairo_t * cr, double sx, double sy), (cr, sx, sy))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, void, cairo_set_line_width, (cairo_t * cr, double width), (cr, width))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, void, cairo_set_operator, (cairo_t * cr, cairo_operator_t op), (cr, op))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, void, cairo_set_source_rgb, (cairo_t * cr, double red, double green, double blue),
    (cr, red, green, blue))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, void, cairo_set_source_rgba,
    (cairo_t * cr, double red, double green, double blue, double alpha), (cr, red, green, blue, alpha))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, void, cairo_set_source_surface,
    (cairo_t * cr, cairo_surface_t* surface, double x, double y), (cr, surface, x, y))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, void, cairo_stroke, (cairo_t * cr), (cr))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, void, cairo_surface_destroy, (cairo_surface_t * surface), (surface))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, void, cairo_surface_flush, (cairo_surface_t * surface), (surface))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, void, cairo_surface_mark_dirty, (cairo_surface_t * surface), (surface))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, cairo_status_t, cairo_surface_set_user_data,
    (cairo_surface_t * surface, cairo_user_data_key_t const* key, void* user_data, cairo_destroy_func_t destroy),
    (surface, key, user_data, destroy))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, cairo_status_t, cairo_surface_status, (cairo_surface_t * surface), (surface))
VISTREL_LAZY(VISTREL_CAIRO_LIBRARY, void, cairo_translate, (cairo_t * cr, double tx, double ty), (cr, tx, ty))

VISTREL_LAZY(VISTREL_TIFF_LIBRARY, TIFF*, TIFFClientOpenExt,
    (char const* name, char const* mode, thandle_t handle, TIFFReadWriteProc read, TIFFReadWriteProc write,
        TIFFSeekProc seek, TIFFCloseProc close, TIFFSizeProc size, TIFFMapFileProc map, TIFFUnmapFileProc unmap,
        TIFFOpenOptions* options),
    (name, mode, handle, read, write, seek, close, size, map, unmap, options))
VISTREL_LAZY(VISTREL_TIFF_LIBRARY, void, TIFFClose, (TIFF * tif), (tif))
VISTREL_LAZY(VISTREL_TIFF_LIBRARY, uint32_t, TIFFDefaultStripSize, (TIFF * tif, uint32_t request), (tif, request))
VISTREL_LAZY(VISTREL_TIFF_LIBRARY, int, TIFFVGetField, (TIFF * tif, uint32_t tag, va_list list), (tif, tag, list))
VISTREL_LAZY(
    VISTREL_TIFF_LIBRARY, int, TIFFVGetFieldDefaulted, (TIFF * tif, uint32_t tag, va_list list), (tif, tag, list))
VISTREL_LAZY(VISTREL_TIFF_LIBRARY, int, TIFFVSetField, (TIFF * tif, uint32_t tag, va_list list), (tif, tag, list))
VISTREL_LAZY(VISTREL_TIFF_LIBRARY, TIFFOpenOptions*, TIFFOpenOptionsAlloc, (void), ())
VISTREL_LAZY(VISTREL_TIFF_LIBRARY, void, TIFFOpenOptionsFree, (TIFFOpenOptions * options), (options))
VISTREL_LAZY(VISTREL_TIFF_LIBRARY, void, TIFFOpenOptionsSetErrorHandlerExtR,
    (TIFFOpenOptions * options, TIFFErrorHandlerExtR handler, void* data), (options, handler, data))
VISTREL_LAZY(VISTREL_TIFF_LIBRARY, void, TIFFOpenOptionsSetWarningHandlerExtR,
    (TIFFOpenOptions * options, TIFFErrorHandlerExtR handler, void* data), (options, handler, data))
VISTREL_LAZY(VISTREL_TIFF_LIBRARY, int, TIFFReadDirectory, (TIFF * tif), (tif))
VISTREL_LAZY(VISTREL_TIFF_LIBRARY, int, TIFFReadRGBAImageOriented,
    (TIFF * tif, uint32_t width, uint32_t height, uint32_t* raster, int orientation, int stop),
    (tif, width, height, raster, orientation, stop))
VISTREL_LAZY(VISTREL_TIFF_LIBRARY, int, TIFFWriteDirectory, (TIFF * tif), (tif))
VISTREL_LAZY(VISTREL_TIFF_LIBRARY, int, TIFFWriteScanline, (TIFF * tif, void* buffer, uint32_t row, uint16_t sample),
    (tif, buffer, row, sample))

// The field functions take their values as variable arguments: handed on as a va_list.
extern "C" __attribute__((visibility("hidden"))) int TIFFGetField(TIFF* tif, uint32_t tag, ...)
{
    va_list list;
    va_start(list, tag);
    int result = TIFFVGetField(tif, tag, list);
    va_end(list);
    return result;
}

extern "C" __attribute__((visibility("hidden"))) int TIFFGetFieldDefaulted(TIFF* tif, uint32_t tag, ...)
{
    va_list list;
    va_start(list, tag);
    int result = TIFFVGetFieldDefaulted(tif, tag, list);
    va_end(list);
    return result;
}

extern "C" __attribute__((visibility("hidden"))) int TIFFSetField(TIFF* tif, uint32_t tag, ...)
{
    va_list list;
    va_start(list, tag);
    int result = TIFFVSetField(tif, tag, list);
    va_end(list);
    return result;
}

VISTREL_LAZY(VISTREL_FONTCONFIG_LIBRARY, FcFontSet*, FcFontList,
    (FcConfig * config, FcPattern* pattern, FcObjectSet* objects), (config, pattern, objects))
VISTREL_LAZY(VISTREL_FONTCONFIG_LIBRARY, void, FcFontSetDestroy, (FcFontSet * set), (set))
VISTREL_LAZY(
    VISTREL_FONTCONFIG_LIBRARY, FcObjectSet*, FcObjectSetVaBuild, (char const* first, va_list list), (first, list))
VISTREL_LAZY(VISTREL_FONTCONFIG_LIBRARY, void, FcObjectSetDestroy, (FcObjectSet * set), (set))
VISTREL_LAZY(VISTREL_FONTCONFIG_LIBRARY, FcBool, FcPatternAddString,
    (FcPattern * pattern, char const* object, FcChar8 const* text), (pattern, object, text))
VISTREL_LAZY(VISTREL_FONTCONFIG_LIBRARY, FcPattern*, FcPatternCreate, (void), ())
VISTREL_LAZY(VISTREL_FONTCONFIG_LIBRARY, void, FcPatternDestroy, (FcPattern * pattern), (pattern))
VISTREL_LAZY(VISTREL_FONTCONFIG_LIBRARY, FcBool, FcConfigSubstitute, (FcConfig * config, FcPattern* pattern, FcMatchKind kind),
    (config, pattern, kind))
VISTREL_LAZY(VISTREL_FONTCONFIG_LIBRARY, void, FcDefaultSubstitute, (FcPattern * pattern), (pattern))
VISTREL_LAZY(VISTREL_FONTCONFIG_LIBRARY, FcPattern*, FcFontMatch, (FcConfig * config, FcPattern* pattern, FcResult* result),
    (config, pattern, result))
VISTREL_LAZY(VISTREL_FONTCONFIG_LIBRARY, FcResult, FcPatternGetString,
    (FcPattern const* pattern, char const* object, int index, FcChar8** text), (pattern, object, index, text))
VISTREL_LAZY(VISTREL_FONTCONFIG_LIBRARY, FcResult, FcPatternGetWithBinding,
    (FcPattern const* pattern, char const* object, int index, FcValue* value, FcValueBinding* binding),
    (pattern, object, index, value, binding))
// GLib's Unicode tables: links are compared by their names in composed form (g_utf8_normalize).
VISTREL_LAZY(VISTREL_GLIB_LIBRARY, gchar*, g_utf8_normalize, (gchar const* text, gssize length, GNormalizeMode mode),
    (text, length, mode))
VISTREL_LAZY(VISTREL_GLIB_LIBRARY, gchar*, g_utf8_casefold, (gchar const* text, gssize length), (text, length))
VISTREL_LAZY(VISTREL_GLIB_LIBRARY, gboolean, g_utf8_validate, (gchar const* text, gssize length, gchar const** end),
    (text, length, end))
VISTREL_LAZY(VISTREL_GLIB_LIBRARY, void, g_free, (gpointer memory), (memory))

extern "C" __attribute__((visibility("hidden"))) FcObjectSet* FcObjectSetBuild(char const* first, ...)
{
    va_list list;
    va_start(list, first);
    FcObjectSet* result = FcObjectSetVaBuild(first, list);
    va_end(list);
    return result;
}

VISTREL_LAZY(VISTREL_GIF_LIBRARY, int, DGifCloseFile, (GifFileType * file, int* error), (file, error))
VISTREL_LAZY(VISTREL_GIF_LIBRARY, int, DGifExtensionToGCB,
    (size_t length, GifByteType const* extension, GraphicsControlBlock* block), (length, extension, block))
VISTREL_LAZY(VISTREL_GIF_LIBRARY, int, DGifGetExtension, (GifFileType * file, int* code, GifByteType** extension),
    (file, code, extension))
VISTREL_LAZY(
    VISTREL_GIF_LIBRARY, int, DGifGetExtensionNext, (GifFileType * file, GifByteType** extension), (file, extension))
VISTREL_LAZY(VISTREL_GIF_LIBRARY, int, DGifGetImageDesc, (GifFileType * file), (file))
VISTREL_LAZY(
    VISTREL_GIF_LIBRARY, int, DGifGetLine, (GifFileType * file, GifPixelType* line, int length), (file, line, length))
VISTREL_LAZY(VISTREL_GIF_LIBRARY, int, DGifGetRecordType, (GifFileType * file, GifRecordType* type), (file, type))
VISTREL_LAZY(VISTREL_GIF_LIBRARY, GifFileType*, DGifOpen, (void* user, InputFunc read, int* error), (user, read, error))

VISTREL_LAZY(VISTREL_JPEG_LIBRARY, void, jpeg_CreateDecompress, (j_decompress_ptr info, int version, size_t size),
    (info, version, size))
VISTREL_LAZY(VISTREL_JPEG_LIBRARY, void, jpeg_abort_decompress, (j_decompress_ptr info), (info))
VISTREL_LAZY(VISTREL_JPEG_LIBRARY, void, jpeg_calc_output_dimensions, (j_decompress_ptr info), (info))
VISTREL_LAZY(VISTREL_JPEG_LIBRARY, void, jpeg_destroy_decompress, (j_decompress_ptr info), (info))
VISTREL_LAZY(VISTREL_JPEG_LIBRARY, void, jpeg_mem_src,
    (j_decompress_ptr info, unsigned char const* buffer, unsigned long size), (info, buffer, size))
VISTREL_LAZY(VISTREL_JPEG_LIBRARY, int, jpeg_read_header, (j_decompress_ptr info, boolean image), (info, image))
VISTREL_LAZY(VISTREL_JPEG_LIBRARY, JDIMENSION, jpeg_read_scanlines,
    (j_decompress_ptr info, JSAMPARRAY rows, JDIMENSION count), (info, rows, count))
VISTREL_LAZY(VISTREL_JPEG_LIBRARY, boolean, jpeg_start_decompress, (j_decompress_ptr info), (info))
VISTREL_LAZY(VISTREL_JPEG_LIBRARY, jpeg_error_mgr*, jpeg_std_error, (jpeg_error_mgr * errors), (errors))

VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, cmsToneCurve*, cmsBuildGamma, (cmsContext ContextID, cmsFloat64Number Gamma),
    (ContextID, Gamma))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, cmsBool, cmsCloseProfile, (cmsHPROFILE hProfile), (hProfile))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, cmsContext, cmsCreateContext, (void* Plugin, void* UserData), (Plugin, UserData))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, cmsHPROFILE, cmsCreateGrayProfileTHR,
    (cmsContext ContextID, cmsCIExyY const* WhitePoint, cmsToneCurve const* TransferFunction),
    (ContextID, WhitePoint, TransferFunction))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, cmsHPROFILE, cmsCreateLab4ProfileTHR,
    (cmsContext ContextID, cmsCIExyY const* WhitePoint), (ContextID, WhitePoint))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, cmsHPROFILE, cmsCreateProfilePlaceholder, (cmsContext ContextID), (ContextID))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, cmsHTRANSFORM, cmsCreateTransformTHR,
    (cmsContext ContextID, cmsHPROFILE Input, cmsUInt32Number InputFormat, cmsHPROFILE Output,
        cmsUInt32Number OutputFormat, cmsUInt32Number Intent, cmsUInt32Number dwFlags),
    (ContextID, Input, InputFormat, Output, OutputFormat, Intent, dwFlags))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, cmsHPROFILE, cmsCreateXYZProfileTHR, (cmsContext ContextID), (ContextID))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, cmsHPROFILE, cmsCreate_sRGBProfileTHR, (cmsContext ContextID), (ContextID))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, cmsCIEXYZ const*, cmsD50_XYZ, (void), ())
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, cmsCIExyY const*, cmsD50_xyY, (void), ())
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, void, cmsDeleteTransform, (cmsHTRANSFORM hTransform), (hTransform))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, void, cmsDoTransform,
    (cmsHTRANSFORM Transform, void const* InputBuffer, void* OutputBuffer, cmsUInt32Number Size),
    (Transform, InputBuffer, OutputBuffer, Size))
VISTREL_LAZY(
    VISTREL_LCMS2_LIBRARY, void, cmsFloat2LabEncoded, (cmsUInt16Number wLab[3], cmsCIELab const* Lab), (wLab, Lab))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, void, cmsFreeToneCurve, (cmsToneCurve * Curve), (Curve))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, cmsColorSpaceSignature, cmsGetColorSpace, (cmsHPROFILE hProfile), (hProfile))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, cmsUInt32Number, cmsGetHeaderRenderingIntent, (cmsHPROFILE hProfile), (hProfile))
VISTREL_LAZY(
    VISTREL_LCMS2_LIBRARY, void, cmsLabEncoded2Float, (cmsCIELab * Lab, const cmsUInt16Number wLab[3]), (Lab, wLab))
VISTREL_LAZY(
    VISTREL_LCMS2_LIBRARY, cmsMLU*, cmsMLUalloc, (cmsContext ContextID, cmsUInt32Number nItems), (ContextID, nItems))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, void, cmsMLUfree, (cmsMLU * mlu), (mlu))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, cmsBool, cmsMLUsetASCII,
    (cmsMLU * mlu, char const LanguageCode[3], char const CountryCode[3], char const* ASCIIString),
    (mlu, LanguageCode, CountryCode, ASCIIString))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, cmsHPROFILE, cmsOpenProfileFromFileTHR,
    (cmsContext ContextID, char const* ICCProfile, char const* sAccess), (ContextID, ICCProfile, sAccess))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, cmsPipeline*, cmsPipelineAlloc,
    (cmsContext ContextID, cmsUInt32Number InputChannels, cmsUInt32Number OutputChannels),
    (ContextID, InputChannels, OutputChannels))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, void, cmsPipelineFree, (cmsPipeline * lut), (lut))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, cmsBool, cmsPipelineInsertStage,
    (cmsPipeline * lut, cmsStageLoc loc, cmsStage* mpe), (lut, loc, mpe))
VISTREL_LAZY(
    VISTREL_LCMS2_LIBRARY, void, cmsSetColorSpace, (cmsHPROFILE hProfile, cmsColorSpaceSignature sig), (hProfile, sig))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, void, cmsSetDeviceClass, (cmsHPROFILE hProfile, cmsProfileClassSignature sig),
    (hProfile, sig))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, void, cmsSetHeaderRenderingIntent,
    (cmsHPROFILE hProfile, cmsUInt32Number RenderingIntent), (hProfile, RenderingIntent))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, void, cmsSetLogErrorHandlerTHR,
    (cmsContext ContextID, cmsLogErrorHandlerFunction Fn), (ContextID, Fn))
VISTREL_LAZY(
    VISTREL_LCMS2_LIBRARY, void, cmsSetPCS, (cmsHPROFILE hProfile, cmsColorSpaceSignature pcs), (hProfile, pcs))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, void, cmsSetProfileVersion, (cmsHPROFILE hProfile, cmsFloat64Number Version),
    (hProfile, Version))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, cmsStage*, cmsStageAllocCLut16bit,
    (cmsContext ContextID, cmsUInt32Number nGridPoints, cmsUInt32Number inputChan, cmsUInt32Number outputChan,
        cmsUInt16Number const* Table),
    (ContextID, nGridPoints, inputChan, outputChan, Table))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, void, cmsStageFree, (cmsStage * mpe), (mpe))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, cmsBool, cmsStageSampleCLut16bit,
    (cmsStage * mpe, cmsSAMPLER16 Sampler, void* Cargo, cmsUInt32Number dwFlags), (mpe, Sampler, Cargo, dwFlags))
VISTREL_LAZY(VISTREL_LCMS2_LIBRARY, cmsBool, cmsWriteTag, (cmsHPROFILE hProfile, cmsTagSignature sig, void const* data),
    (hProfile, sig, data))
