#pragma once
// ISO 12233:2017 chart commands: crosses (4_1, 6), positions (6_1), the
// colour-box and edge-region lookups (6_3, 6_4), the customised MTF (step
// 19), and the chart menus. The AP_ bodies are the raw operations the
// section-list sequencer runs; the dispatcher's guards of 6_1, 6_3 and 6_4
// run them once their table entry is filled.
namespace vorn {

class Station;

// 4_1 (raw): the cross search on the working image (lines into ListBox1);
// the crosses into section "Cross_Shape_Center" of the result file; mark
// colour red. A chart not located: its line in ListBox1, the cross table
// cleared, status 1.
void AP_find_cross_shape_in_ISO12233_2017(Station& st);
// 4_1 (dispatcher): the same, then ListBox1 is cleared (kept on failure).
void cmd_find_cross_shape(Station& st);

// 6: cross n (slot 5, 1..4) := bright-spot centroid of the area slots 6..9
// with the factor slot 10 (lines into Memo_test); slot 11 = x, 12 = y.
void AP_find_Cross_shape_by_scan_pixel(Station& st);

// 6_1 (raw): positions from the cross table with p8 = slot 8, p9 = slot 9,
// q = slot 10, kx = slot 11, ky = slot 12; squares into "MTF_Square_Center"
// and the picture size into "Image_Size" of the result file.
void AP_Cal_Position_in_ISO12233_2017(Station& st);

// 6_3 (raw): colour box n (slot 5, 1..16) into slots 6..9.
void AP_Load_color_position_ISO12233_2017(Station& st);
// 6_4 (raw): region e (slot 5, 0..3) of square s (slot 10, 1..15) into
// slots 6..9.
void AP_Load_Edge_Position(Station& st);

// Guards of the ISO 12233:2017 chart commands (the operations above). Each
// runs its operation only when the table entry it needs has been filled;
// otherwise nothing happens and the status stays 0. A number outside its
// table is refused (ListBox1 line, status 1).
// 6_1: all four crosses located (non-zero x), else "cal cross shape first."
// in ListBox1.
void cmd_cal_chart_position(Station& st);
// 6_3: colour box n = slot 5 (1..16) has a non-zero x1.
void cmd_colour_box_position(Station& st);
// 6_4: region e = slot 5 (0..3) of square s = slot 10 (1..15) has a
// non-zero x1.
void cmd_edge_position(Station& st);

// Step 19: the marker search with M = slot 5 (0..15), colour bounds slots
// 6..11, p = slot 12, r = slot 13; squares 0.. into "MTF_Square_Center" and
// the picture size into "Image_Size" of the result file.
void AP_Customize_MTF(Station& st);

// ---- Menus ------------------------------------------------------------------
// "CalCross": the cross search for display (lines into Memo_test).
void calCrossClick(Station& st);
// "CalISO12233_2017_Position": the quick layout on the overlay.
void CalISO12233_2017_Position1Click(Station& st);
// "ISO12233_2017_Enhanced" / "ISO12233_2017_Extend": distortion runs.
void ISO122332017Enhanced1Click(Station& st);
void ISO122332017Extend1Click(Station& st);
// "Ideal_Position_enhaceded" / "Ideal_Position_extend".
void Ideal_Position1Click(Station& st);
void IdealPositionextend1Click(Station& st);
// "Customize_MTF": slot copies 5..13 := "3", "109", "163", "17", "25",
// "12", "18", "0.18", "0.14", then step 19 with its windows and regions
// drawn on the overlay.
void AP_Customize_MTF_Test(Station& st);

}  // namespace vorn
