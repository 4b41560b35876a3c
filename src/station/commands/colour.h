#pragma once
// Colour, noise, spot and sharpest-area commands: 4, 5, 6_2, 7, 7_1, 8, 8_1,
// 9, 10, 11, 12, 13, 16 and 63. The AP_ bodies are the raw operations the
// section-list sequencer runs; the cmd_ variants add the dispatcher's
// guards, value checks and message-list clearing.
#include <string>
#include <vector>

namespace vorn {

class Station;

// 4 (raw): slot 5 = cross n, slots 6..9 = search window; quietest-area
// search, centre into cross n.
void AP_search_min_SNR_area(Station& st);
// 4 (dispatcher): the search, then slot 10 = centre x, slot 11 = centre y,
// then ListBox1 is cleared.
void cmd_search_min_snr_area(Station& st);

// 5: slots 6..9 = area; slot 10 = x, slot 11 = y of the sharpest area.
void AP_SFR_Center(Station& st);

// 6_2 (raw): block n (slot 5) to slots 6..9, cropped into Image_crop,
// slot 10 = its luma SNR.
void AP_Load_Dyanmic_Range_Block_Position(Station& st);
// 6_2 (dispatcher): runs only when block n has a non-zero x1; a number
// outside 1..20 fails (status 1).
void cmd_grey_ring_block(Station& st);

// 7: slots 5..8 = chart area; fills the patch table.
void AP_Cal_24_Colors(Station& st);
// 7_1 (raw): patch n (slot 5) to slots 6..9.
void AP_Load_24_Colors_Position(Station& st);
// 7_1 (dispatcher): runs only when patch n has a non-zero x1; a number
// outside 1..24 fails (status 1).
void cmd_patch_position(Station& st);

// 8: slots 9, 10, 11 = R, G, B -> slots 6, 7, 8 = L*, a*, b*.
void AP_RGBtoLab(Station& st);
// 8_1: slots 6, 7, 8 = R, G, B -> slots 9..11 HSV (hue in degrees),
// slots 12..14 HSL (hue as a fraction of a turn).
void cmd_rgb_to_hsv_hsl(Station& st);

// 9: average colour of Image_crop -> slots 9..12 (R, G, B, Y), 6..8 (Lab).
void AP_Cal_Avg_color(Station& st);
// 10: SNR of Image_crop -> slots 5..8 (R, G, B, Y), means -> slots 9..12.
void AP_SNR(Station& st);

// 11, 12, 13 (raw): slots 6..8 = Lab 1 (the reference for 13), 9..11 =
// Lab 2 -> slot 5.
void AP_Delta_C2000(Station& st);
void AP_Delta_E2000(Station& st);
void AP_Delta_E1994(Station& st);
// Dispatcher versions: "not enought value for calculate." when any of the
// cache entries 6..11 is empty, then the calculation in any case.
void cmd_delta_c2000(Station& st);
void cmd_delta_e2000(Station& st);
void cmd_delta_e1994(Station& st);

// 16: centroid of the pixels of Image1 inside the colour box Bmin..Rmax =
// slots 7..12 -> slot 5 = x, slot 6 = y.
void cmd_color_range_centroid(Station& st);

// 63: colour-error evaluation of the test's result file (slot 5 = test
// name when the test folder name is empty, slot 6 = patch count, 36 when
// empty).
void AP_Cal_DeltaECab(Station& st);

// Menu and button helpers for the window (they run on the station's
// pictures and lists; the slot handshake of the menus is the window's).
// "Color24": command 7's calculation on the fixed chart area.
void menu_color24(Station& st);
// "FindCenter (fish_eye)": centroid of the white pixels, cross on the overlay.
void menu_find_center_fish_eye(Station& st);
// "One To One": quietest 80 x 80 area around the centre of Image3 (listed
// in ListBox1); the centre comes back for the view's centre mark.
void button_one_to_one(Station& st, int& centre_x, int& centre_y);

// Result lines the menus add to ListBox1 after their slot handshake, built
// from the texts of the shared block's slots: "SNR Calc  (CropArea)" after
// command 10 ("SNR_R:<slot 5> " .. "Avg_Y:<slot 12> ") and after command 8
// ("L:<slot 6> ", "a:", "b:"); "ColorCalc (CropArea)" after command 9
// ("colro L:<slot 6> " .. "colro B:<slot 11> ", the luma not listed).
std::vector<std::string> snr_calc_lines(Station& st);
std::vector<std::string> snr_calc_lab_lines(Station& st);
std::vector<std::string> color_calc_lines(Station& st);

}  // namespace vorn
