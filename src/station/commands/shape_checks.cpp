// Scripted shape checks: commands 21, 22, 22_1, 22_2 and the menu presets.
#include "station/commands/shape_checks.h"

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <system_error>
#include <utility>

#include "base/errors.h"
#include "base/paths.h"
#include "python/shape_scripts.h"
#include "python/python_host.h"
#include "station/commands/reported.h"
#include "station/station.h"

namespace vorn {

namespace {

namespace fs = std::filesystem;

const std::string& slot_name(const Station& st, int n, const char* what) {
  if (trim_view(st.cache(n)).empty()) throw CommandError("slot " + std::to_string(n) + " names no " + what);
  return st.cache(n);
}

// The result picture's path prefix (slot 15): the picture itself, prefix +
// `suffix`, is the file the path rule checks.
std::string picture_prefix(const Station& st, std::string_view suffix) {
  std::string file = slot_name(st, 15, "result picture");
  file.append(suffix);
  const std::string path = st.output_path(file);
  return path.substr(0, path.size() - suffix.size());
}

void delete_quietly(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

template <class Params>
void common_fields(const Station& st, Params& p, std::string_view picture_suffix) {
  p.Percentage = st.param_int(5);
  p.Grayscale = st.param_int(6);
  p.Canny_max = st.param_int(7);
  p.Canny_min = st.param_int(8);
  p.R = st.param_int(9);
  p.G = st.param_int(10);
  p.B = st.param_int(11);
  p.Save_inf_path = st.output_path(slot_name(st, 14, "INF file"));
  p.Save_img_path = picture_prefix(st, picture_suffix);
  p.item_name = st.cache(16);
  p.Whether_To_save_img = param_int_or(st, 17, 1);
}

// ---- Script files ---------------------------------------------------------------

constexpr size_t kMaxScriptFile = 4 << 20;

bool literal_safe(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view(" ._-/:+,").find(c) != std::string_view::npos;
}

// A placeholder of a script file, the slot whose text replaces it, and
// whether that text names a file the script reads or writes.
struct Placeholder {
  const char* name;
  int slot;
  enum { Text, ReadFile, WriteFile } kind = Text;
};

// The slot text that replaces a placeholder: "\" as "/", and nothing that
// could end a string literal, escape, call or start a statement. A file name
// passes the path rule too (the script opens it as given).
std::string placeholder_text(const Station& st, const Placeholder& ph) {
  const int n = ph.slot;
  std::string t = st.cache(n);
  for (char& c : t)
    if (c == '\\') c = '/';
  for (const char c : t)
    if (!literal_safe(c))
      throw CommandError("slot " + std::to_string(n) + " text \"" + st.cache(n) +
                         "\" refused for the script: only letters, digits, blanks and . _ - / : + , may "
                         "replace a placeholder");
  if (ph.kind != Placeholder::Text && !trim_view(t).empty())
    st.paths().check(t, ph.kind == Placeholder::WriteFile ? PathUse::Write : PathUse::Read);
  return t;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Runs a script file of the scripts folder with its placeholders replaced.
// The script pane Memo1 receives the file's own text, never slot text: a
// later command 17 runs what the file holds.
void run_script_file(Station& st, const char* file, std::initializer_list<Placeholder> placeholders) {
  const std::string path = resolve_path(st.paths().scripts_folder() + "/" + file);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    st.lists.ListBox1.add("Python Code Not exist.");
    st.set_status(kStatusNoFile);
    return;
  }
  // Every slot text is checked before the script pane changes.
  std::vector<std::pair<std::string, std::string>> replace;
  for (const Placeholder& ph : placeholders) replace.emplace_back(ph.name, placeholder_text(st, ph));
  std::string text, why;
  if (!read_regular_file(path, &text, kMaxScriptFile, &why))
    throw CommandError(std::string("script ") + path + " " + why);
  st.python.Memo1 = text;
  for (const auto& [from, to] : replace) replace_all(text, from, to);
  st.python.host().run(text);
}

}  // namespace

void cmd_circle_check(Station& st) {
  reported(st, "21", [&] {
    TStruct_Circle& c = st.python.circle_params;
    TStruct_Circle p;
    common_fields(st, p, "_circle_result.jpg");
    p.Circle_Number = st.param_int(12);
    p.Avg_Valid_area = st.param_int(13);
    p.Open_img_path = st.input_path(st.cache(15) + ".bmp");
    c = p;
    Circle_Script(c, st.python.Py_Output_Memo, st.python.Py_Input_Memo, st.python.host());
    if (c.Whether_To_save_img != 1) delete_quietly(c.Save_img_path + "_circle_result.jpg");
  });
}

void cmd_rectangle_check(Station& st) {
  reported(st, "22", [&] {
    TStruct_Rectangle p;
    common_fields(st, p, "_Rectangle_result.jpg");
    p.Avg_Valid_area = st.param_int(12);
    p.Aspect_ratio_setting = st.param_int(13);
    p.Open_img_path = st.input_path(slot_name(st, 18, "picture"));
    TStruct_Rectangle& r = st.python.rectangle_params;
    r = p;
    Rectangle_Script(r, st.python.Py_Output_Memo, st.python.Py_Input_Memo, st.python.host());
    if (r.Whether_To_save_img != 1) delete_quietly(r.Save_img_path + "_Rectangle_result.jpg");
  });
}

void cmd_contour_similarity(Station& st) {
  reported(st, "22_1", [&] { 
    run_script_file(st, "Contour_Similarity_inf.py",
                    {{"dut_path", 5, Placeholder::ReadFile}, {"dir_path_ref", 6, Placeholder::ReadFile}});
  });
}

void cmd_image_comparison(Station& st) {
  reported(st, "22_2", [&] {
    run_script_file(st, "multi_thread.py",
                    {{"dut_path", 5, Placeholder::ReadFile},
                     {"ref_path", 6, Placeholder::ReadFile},
                     {"compare_image_path", 7, Placeholder::WriteFile},
                     {"ssim_test", 8},
                     {"show_result_image", 9}});
  });
}

namespace {

// Parameters both menu presets share: an example picture of the home
// folder (marks.bmp, boxes.bmp), its results under Test_Result/Examples
// (made when missing), fill limit 95 %, edge thresholds 120 / 20, yellow
// marks.
template <class Params>
void preset(const Station& st, Params& p, const char* picture, int grayscale, int valid_area) {
  const std::string folder = examples_folder(st);
  const std::string base = folder + "/" + std::filesystem::path(picture).stem().string();
  p.Open_img_path = st.home_path(picture);
  p.Grayscale = grayscale;
  p.Percentage = 95;
  p.Canny_max = 120;
  p.Canny_min = 20;
  p.Avg_Valid_area = valid_area;
  p.R = 255, p.G = 255, p.B = 0;
  p.Save_inf_path = base + ".inf";
  p.Save_img_path = base;
}

}  // namespace

std::string examples_folder(const Station& st) {
  const std::string folder = st.result_folder() + "/Examples";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

void menu_test_circle(Station& st) {
  TStruct_Circle& c = st.python.circle_params;
  preset(st, c, "marks.bmp", 20, 600);
  c.Circle_Number = 10;
  c.item_name = "Circle_test";
  c.Whether_To_save_img = 1;
  Circle_Script(c, st.python.Py_Output_Memo, st.python.Py_Input_Memo, st.python.host());
}

void menu_test_rectangle(Station& st) {
  TStruct_Rectangle& r = st.python.rectangle_params;
  preset(st, r, "boxes.bmp", 30, 1000);
  r.Aspect_ratio_setting = 2;
  Rectangle_Script(r, st.python.Py_Output_Memo, st.python.Py_Input_Memo, st.python.host());
}

}  // namespace vorn
