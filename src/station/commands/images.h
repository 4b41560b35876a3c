#pragma once
// Picture commands: loading the working image, crops and their files, the
// roll, the drawing commands, the result picture, the backup copy and the
// masked area; plus the menu and drag-and-drop operations the window calls.
#include <string>
#include <vector>

namespace vorn {

class Station;

// 1: load "<test folder or slot 5>.bmp", else Test_Result/<folder>/<file>;
// a missing file adds "File Not exist." and reports status 2, as 1_1 and
// 1_JPG do (the working image keeps its picture; a later measurement must
// not pass on the previous unit's picture unnoticed).
void AP_Load_Image(Station& st);
// Command 1's load; returns the file name it loaded or found missing (then
// status 2 and "File Not exist.").
std::string load_test_picture(Station& st);
// 1_1: clear the working image, then load the file named in slot 5.
// 1_JPG: load the file named in slot 5. Missing file: status 2.
void cmd_clear_and_load_image(Station& st);
void cmd_load_image_named(Station& st);
// 3: crop (slot 6, 7, 8, 9 = x0, y0, x1, y1) from Image1 into Image_crop.
void AP_CropImage(Station& st);
// 3_1_JPG / 3_1_BMP: save Image_crop to the path in slot 7.
void cmd_save_crop_jpg(Station& st);
void cmd_save_crop_bmp(Station& st);
// 23: roll the working image by slot 5 degrees.
void cmd_roll_image(Station& st);
// 53 / 54 (the command also sets Image1's brush red first; the sequencer
// step does not).
void AP_Draw_Rectangle(Station& st);
void AP_Draw_Cross_Color(Station& st);
void cmd_draw_cross_color(Station& st);
// 57: the grey-ring and colour-box rectangles on Image1, the SFR edge
// regions on the overlay, with the canvases' current pen and brush.
void AP_Show_Test_Shape(Station& st);
// 58: ten centred target rectangles in mask mode; 59: clear the working image.
void cmd_draw_target_rectangles(Station& st);
void cmd_clear_working_image(Station& st);
// 1_SIZE: the size of the picture slot 5 names (1 working image, 2 overlay,
// 3 crop image) into slots 6 (width) and 7 (height); 0 and 0 for an empty
// one. Any other number in slot 5: status 1, and ListBox1 says why.
void cmd_report_picture_size(Station& st);
// 60: test folder := slot 5, then AP_Result_Picture.
void cmd_result_picture(Station& st);
void AP_Result_Picture(Station& st);
// 66 / 67 (menus "SaveImage" / "LoadImage"): backup copy of the working image.
void AP_Save_original_image(Station& st);
void AP_Load_original_image(Station& st);
// 68 (menu "MaskImage" after setting slots 5..8): filled white-pen rectangle
// x0 = slot 5, y0 = 6, x1 = 7, y1 = 8 on the working image.
void AP_mask_area(Station& st);

// Start-up: the working image and its overlay ready for the view.
void prepare_working_images(Station& st);

// ---- Window operations (menus, drag and drop) ------------------------------

// Drop of files onto the main view. Several files: the box "Only one test
// scrip drop allowed!"; one file that cannot be loaded: "Unsupported image
// file!". Returns true when the picture was loaded (the window then shows it
// one to one and fits it again).
bool drop_image_files(Station& st, const std::vector<std::string>& files);
// Menu "save_crop_image": Image_crop as a Windows bitmap under the home
// folder (crop_image_save_path).
void menu_save_crop_image(Station& st);
std::string crop_image_save_path(const Station& st);
// Menu "DrawRetangle": red pen of width 2, copy mode, no fill, (100,100)-(300,300).
void menu_draw_rectangle(Station& st);
// Menu "MaskImage": slots 5..8 := 630, 470, 1200, 850, then AP_mask_area.
void menu_mask_image(Station& st);
// Menus "Gamma_image 0.5 / 1 / 2".
void menu_gamma_image(Station& st, double gamma);
// Menu "WhiteBlack": threshold at round(0.7 * mean red).
void menu_white_black(Station& st);
// Menus "Find Edge (one mask array)", "Find Edge ( two mask array)",
// "fine Edge 2 (one Mask Array)".
void menu_find_edge_one_mask(Station& st);
void menu_find_edge_two_masks(Station& st);
void menu_fine_edge_point_mask(Station& st);
// Menu "Rolling_Image" with the debug panel's fifth field.
void menu_rolling_image(Station& st, const std::string& field5);
// Menu "LoadPaintBox" needs a camera frame and belongs to the camera work.

}  // namespace vorn
