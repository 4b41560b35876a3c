#pragma once
// The scripted shape checks: the generated circle and rectangle checks
// (commands 21, 22 and their menu presets) and the script files of the
// contour-similarity and image-comparison checks (22_1, 22_2).
#include <string>

namespace vorn {

class Station;

// 21: circle check of "<slot 15>.bmp"; Percentage slot 5, Grayscale 6,
// Canny_max 7, Canny_min 8, R, G, B 9..11, Circle_Number 12, Avg_Valid_area
// 13, INF file 14, result picture prefix 15, item name 16, keep the picture
// 17 (1 when not an integer). Without keeping, <slot 15>_circle_result.jpg
// is deleted afterwards.
void cmd_circle_check(Station& st);
// 22: rectangle check of the picture named by slot 18; Avg_Valid_area
// slot 12, Aspect_ratio_setting 13, the rest as for 21;
// <slot 15>_Rectangle_result.jpg is deleted unless kept.
void cmd_rectangle_check(Station& st);

// 22_1 / 22_2: "Contour_Similarity_inf.py" / "multi_thread.py" of the
// program folder into Memo1 with its placeholders replaced by slot texts,
// then run. A missing file: "Python Code Not exist.", status 2. A slot text
// is refused (status 1) unless it holds only letters, digits, blanks and
// . _ - / : + , (after "\" became "/"), so that it cannot end a string
// literal nor form code wherever the placeholder stands.
void cmd_contour_similarity(Station& st);
void cmd_image_comparison(Station& st);

// Menus "Test_Circle" and "Test_Retangle": the preset parameters, then the
// check at once; the result picture is kept. They check the example
// pictures of the home folder (marks.bmp: ten marks, boxes.bmp: one box)
// and write into Test_Result/Examples.
void menu_test_circle(Station& st);
void menu_test_rectangle(Station& st);
// home/Test_Result/Examples, made when missing: where the menus' examples
// put their results.
std::string examples_folder(const Station& st);

}  // namespace vorn
