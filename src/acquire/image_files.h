#pragma once
// Image files and the routines that move pictures between holders: loading
// (BMP, JPEG, PNG, GIF, TIFF), saving by extension, normalising to the 24-bit
// pixel model, copying, cropping and the drawing overlay.
//
// Loading checks the picture's size from the file header against the bound
// of check_picture_size() before decoding anything. Every failure (missing,
// empty, truncated or corrupt file, a folder, an unknown extension, a write
// error) throws CommandError with a message naming the file; the holder that
// was to receive the picture keeps its previous one.
#include <string>

#include "acquire/bitmap.h"
#include "acquire/image_holders.h"

class QImage;

namespace vorn {

// Extensions (lower case, without dot) that load_picture_file() accepts:
// bmp, dib, jpg, jpeg, png, gif, tif, tiff. The format itself is recognised
// from the content, so a ".jpeg" written as a Windows bitmap reads back.
bool is_supported_image_extension(const std::string& path);

// Decodes a picture file into a 24-bit bitmap. Palette, grey, 16-bit, 32-bit
// and alpha pictures become 24-bit pixels as they are drawn (alpha is
// composed over white). GIF and TIFF files with several frames give the first.
Bitmap load_picture_file(const std::string& path);

// Decodes JPEG bytes held in memory (a network camera's answer) with the
// checks of load_picture_file: the data must start as a JPEG, end with its
// end-of-image marker and give a size within the bound. Throws CommandError
// naming `what` otherwise.
Bitmap decode_jpeg_data(const std::string& bytes, const std::string& what);

// Encodes the picture as JPEG bytes in memory (quality 0..100, or
// kDefaultJpegQuality) with the encoder the file writer uses. Throws
// CommandError naming `what` when it cannot.
std::string encode_jpeg_data(const Bitmap& image, int quality, const std::string& what);

// Loads a file into a holder (picture, then NormalizeTo24Bit). On failure
// throws and leaves the holder untouched.
void load_picture_into(ImageHolder& holder, const std::string& path);

// Any QImage as a 24-bit bitmap of the same size, drawn as shown (alpha over
// white). Refuses sizes beyond the bound.
Bitmap NormalizeTo24Bit(const QImage& image);
// The holder's picture is a 24-bit bitmap by construction; this finishes a
// replacement of it: the control follows the picture when auto-size is on
// and the views are told to repaint.
void NormalizeTo24Bit(ImageHolder& image);

// A QImage (Format_BGR888) that paints on the bitmap's own memory. Valid
// while the bitmap is not resized or destroyed.
QImage bitmap_view(Bitmap& bitmap);

// JPEG quality meaning "the encoder's default".
inline constexpr int kDefaultJpegQuality = -1;

// Writes the picture in the format chosen by the lower-cased extension:
// "jpg" JPEG with `jpeg_quality` (0..100, or kDefaultJpegQuality), "png" PNG,
// "gif" GIF (exact palette for up to 256 colours, else a median-cut palette),
// "tiff" TIFF, anything else a Windows bitmap (so ".jpeg" gives a bitmap).
// Returns true when written; throws CommandError when the file cannot be
// written or the picture is empty.
bool SaveImageByExtension(const std::string& file_name, const Bitmap& image,
                          int jpeg_quality = kDefaultJpegQuality);
bool SaveImageByExtension(const std::string& file_name, const ImageHolder& image,
                          int jpeg_quality = kDefaultJpegQuality);
// Writers by format (throw CommandError on failure).
void save_bmp(const std::string& file_name, const Bitmap& image);
void save_jpeg(const std::string& file_name, const Bitmap& image, int quality);
void save_gif(const std::string& file_name, const Bitmap& image);

// Target picture := a copy of the source picture (same size).
void CopyPicture(const ImageHolder& source, ImageHolder& target);

// Stretching crop. With xa = min(x0,x1), xb = max(x0,x1) (likewise y), the
// target picture and control become (xb-xa+1) x (yb-ya+1); the source region
// of w = xb-xa columns from xa (and h rows from ya) is stretched onto it by
// nearest neighbour: target column i takes source column xa + min(i, w-1),
// i.e. the region is copied one for one and its last column and row are
// repeated. An empty region (w = 0 or h = 0) takes column xa (row ya).
// Source pixels outside the picture read as black; nothing outside a bitmap
// is read or written. Source and target may be the same holder. Throws
// CommandError when the target would exceed the size bound.
void CropToImage(const ImageHolder& source, ImageHolder& target, int x0, int y0, int x1,
                 int y1);
// True when the crop of (x0, y0) - (x1, y1) reads at least one pixel of a
// width x height picture (the source columns and rows CropToImage copies);
// false for a rectangle entirely outside it, or any rectangle on an empty
// picture.
bool crop_reads_picture(int width, int height, int x0, int y0, int x1, int y1);
// The same on bare bitmaps (measurements crop into scratch bitmaps).
void crop_stretch(const Bitmap& source, Bitmap& target, int x0, int y0, int x1, int y1);

// Plain crop of the half-open rectangle: the target bitmap (not its control)
// becomes (max-min) x (max-min) and receives columns min..max-1, rows
// min..max-1 pixel for pixel; pixels outside the source are black.
void Local_CropImage(const ImageHolder& image_form, ImageHolder& Image_to, int x0, int y0,
                     int x1, int y1);
void local_crop(const Bitmap& source, Bitmap& target, int x0, int y0, int x1, int y1);

// Overlay for the base: the control takes the base's control size; the
// picture becomes a white bitmap of the base picture's size, transparent
// with white as the transparent colour; the pen becomes red.
void PrepareOverlay(const ImageHolder& base, ImageHolder& overlay);
// PrepareOverlay unless the overlay's picture already has the base's size
// (marks drawn on it before stay).
void ensure_overlay(const ImageHolder& base, ImageHolder& overlay);
// As PrepareOverlay(Image1, Image2) but the overlay's bitmap takes Image1's
// control (displayed) size.
void remapping_image2(ImageHolders& holders);

// When image and overlay pictures have the same size, every overlay pixel
// that is not pure white replaces the image pixel; otherwise nothing.
void MergeOverlay(ImageHolder& image, const ImageHolder& overlay);

}  // namespace vorn
