#pragma once
// The station's picture holders: the working image, its overlay, the crop
// image and the hidden scratch and backup images. Each holds one 24-bit
// picture plus what a window needs to show it (control size, auto-size,
// stretch, transparency) and its own canvas settings. The station owns one
// ImageHolders for the life of the process; windows observe `revision`.
#include <cstdint>
#include <string>

#include "acquire/bitmap.h"
#include "acquire/canvas.h"

namespace vorn {

struct ImageHolder {
  Bitmap picture;
  // Displayed size of the control (the view stretches the picture to it).
  int control_width = 0, control_height = 0;
  // auto_size: the control takes the picture's size whenever it changes.
  bool auto_size = false;
  bool stretch = false;
  // Transparent holders show what lies below wherever the picture holds
  // transparent_color (the overlay: white is see-through).
  bool transparent = false;
  ColorValue transparent_color = clWhite;
  CanvasState canvas_state;
  // Moves on every change of the picture or the display settings, so that
  // views know to repaint.
  uint64_t revision = 0;

  Canvas canvas() { return Canvas(picture, canvas_state); }
  // Switches auto-size; turning it on sizes the control to the picture.
  void set_auto_size(bool on);
  // Call after the picture was changed: control follows the picture when
  // auto-size is on; revision moves.
  void changed();
  // One to one: auto-size on, stretch off.
  void show_one_to_one();
};

struct ImageHolders {
  ImageHolder Image1;          // working image; every measurement reads it
  ImageHolder Image2;          // transparent overlay on top of Image1
  ImageHolder Image_crop;      // cropped region, shown one to one
  ImageHolder Image_original;  // backup of the working image
  ImageHolder Image_compare;   // peak-hold accumulator of camera frames
  ImageHolder Image3;          // scratch target of chart-region crops
  ImageHolder Image_temp;      // scratch image of the colour grouping

  // Mark colour and pen width read by every routine that draws marks
  // (0 and 0 at start; 0 as a width draws one pixel wide).
  ColorValue mark_color = 0;
  int mark_pen_width = 0;

  // Current image path and the loaded name without extension
  // (Label_Filename / Label_filename_without_path).
  std::string Label_Filename;
  std::string Label_filename_without_path;

  // Moves whenever a picture file was loaded into Image1 (commands 1, 1_1,
  // 1_JPG, a drop): the view then clears its pan flag and crop size.
  uint64_t picture_loads = 0;
};

}  // namespace vorn
