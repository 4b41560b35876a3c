#include "python/shape_scripts.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "base/errors.h"
#include "base/number_text.h"
#include "python/python_host.h"

namespace vorn {

namespace {

// Length of the valid UTF-8 sequence at s[i] (strict: no overlong forms,
// no surrogates, nothing above U+10FFFF), 0 when there is none; *cp gets
// its code point.
size_t utf8_sequence(std::string_view s, size_t i, uint32_t* cp) {
  const auto b = [&](size_t k) { return uint8_t(s[k]); };
  const uint8_t c = b(i);
  size_t n = 0;
  uint32_t v = 0, min = 0;
  if (c < 0x80) {
    *cp = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    n = 2, v = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, v = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, v = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b(i + k) & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

// The template with every "@NAME@" replaced by its value, in one pass: an
// inserted value is never scanned again.
std::string fill(std::string_view text, std::initializer_list<std::pair<const char*, std::string>> values) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t at = text.find('@', i);
    const size_t end = at == std::string_view::npos ? at : text.find('@', at + 1);
    if (end == std::string_view::npos) break;
    const std::string_view name = text.substr(at + 1, end - at - 1);
    const auto v = std::find_if(values.begin(), values.end(), [&](const auto& p) { return name == p.first; });
    out.append(text.substr(i, at - i));
    if (v == values.end()) {
      out += '@';
      i = at + 1;
      continue;
    }
    out += v->second;
    i = end + 1;
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

std::string section_prefix(const std::string& item_name) {
  if (item_name.find_first_of(std::string_view("]\r\n\0", 4)) != std::string::npos)
    throw CommandError("shape check: item name \"" + item_name +
                       "\" cannot start an INF section name (\"]\", line break or NUL)");
  return python_string_literal(item_name);
}

std::string colour(int r, int g, int b) {
  return "(" + std::to_string(b) + ", " + std::to_string(g) + ", " + std::to_string(r) + ")";
}

// Shared beginning of both scripts: imports, parameters, the helpers and the
// INI parser holding the existing file. The parser keeps what the station's
// other commands write: only ";" starts a comment (flaw entries are named
// "#1_Area"), "=" alone separates, values are not interpolated, lines
// without "=" and repeated names do not stop the script.
constexpr const char* kHead = R"PY(import numpy as np
import cv2
import configparser
import os
import stat

Open_img_path = @OPEN@
Save_inf_path = @INF@
Save_img_path = @IMG@
item_name = @ITEM@
Grayscale = @GRAY@
Percentage = @PERCENT@
Avg_Valid_area = @AREA@
Mark_colour = @COLOUR@


def open_regular(path, flags):
    # Only a regular file is read or written: a FIFO or a device is refused
    # before it can block, and a symbolic link in the last place is not
    # followed. Errors name the file, never its content.
    fd = os.open(path, flags | os.O_NONBLOCK | os.O_NOFOLLOW | os.O_CLOEXEC | os.O_NOCTTY, 0o666)
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise ValueError("not a regular file: " + path)
        os.set_blocking(fd, True)
        if flags & os.O_WRONLY:
            os.ftruncate(fd, 0)
    except BaseException:
        os.close(fd)
        raise
    return fd


def read_picture(path):
    with os.fdopen(open_regular(path, os.O_RDONLY), "rb") as f:
        data = np.frombuffer(f.read(), np.uint8)
    picture = cv2.imdecode(data, cv2.IMREAD_COLOR)
    if picture is None:
        raise ValueError("not a picture: " + path)
    return picture


def write_picture(path, picture):
    ok, data = cv2.imencode(".jpg", picture)
    if not ok:
        raise ValueError("cannot encode the result picture " + path)
    with os.fdopen(open_regular(path, os.O_WRONLY | os.O_CREAT), "wb") as f:
        f.write(data.tobytes())


def centre_of(contour):
    m = cv2.moments(contour)
    if m["m00"] != 0:
        return int(m["m10"] / m["m00"]), int(m["m01"] / m["m00"])
    return int(contour[0][0][0]), int(contour[0][0][1])


config = configparser.ConfigParser(interpolation=None, strict=False, allow_no_value=True,
                                   delimiters=("=",), comment_prefixes=(";",))
if os.path.lexists(Save_inf_path):
    with os.fdopen(open_regular(Save_inf_path, os.O_RDONLY), encoding="utf-8", errors="surrogateescape") as f:
        try:
            config.read_file(f)
        except configparser.Error:
            raise ValueError("not an INF file: " + Save_inf_path) from None


def clean_section(name):
    if config.has_section(name):
        for key in list(config[name].keys()):
            config.remove_option(name, key)
    else:
        config.add_section(name)


def write_inf():
    with os.fdopen(open_regular(Save_inf_path, os.O_WRONLY | os.O_CREAT), "w", encoding="utf-8",
                   errors="surrogateescape") as f:
        config.write(f)

)PY";

constexpr const char* kCircle = R"PY(Circle_Number = @NUMBER@

section = item_name + "_Circle_inspection"
clean_section(section)


def entry(name, value):
    config.set(section, name, str(value))
    print(name + "=", value)


picture = read_picture(Open_img_path)
gray = cv2.cvtColor(picture, cv2.COLOR_BGR2GRAY)
ret, binary = cv2.threshold(gray, Grayscale, 255, cv2.THRESH_BINARY)
contours, hierarchy = cv2.findContours(binary, cv2.RETR_TREE, cv2.CHAIN_APPROX_NONE)
result = picture.copy()
print("[" + section + "]")
if len(contours) < Circle_Number:
    cv2.putText(result, "Fail! (Missing icon)", (100, 300), cv2.FONT_HERSHEY_PLAIN, 5, (0, 0, 255), 5)

scale = picture.shape[1] // 800
marks = 0
passes = 0
for contour in contours:
    area = cv2.contourArea(contour)
    if area <= Avg_Valid_area:
        continue
    marks += 1
    cx, cy = centre_of(contour)
    entry("X_%d" % marks, cx)
    entry("Y_%d" % marks, cy)
    (ex, ey), radius = cv2.minEnclosingCircle(contour)
    radius = int(radius)
    ratio = area / (3.14 * radius * radius)
    cv2.circle(result, (int(ex), int(ey)), radius, (0, 255, 255), 1)
    entry("Solid_Percentage_%d" % marks, ratio)
    passed = ratio >= Percentage / 100
    cv2.putText(result, "%.3f" % ratio, (cx - 20, int(cy - 1.5 * radius)), cv2.FONT_HERSHEY_PLAIN, scale,
                (0, 255, 0) if passed else (0, 0, 255), 1)
    passes += 1 if passed else 0
    entry("Judgement_%d" % marks, 1 if passed else -1)
print("Valid_group_count=", marks)
print("Pass_count=", passes)
print("Fail_count=", marks - passes)
config.set(section, "Valid_group_count", str(marks))
config.set(section, "Pass_count", str(passes))
config.set(section, "Fail_count", str(Circle_Number - passes))

section = item_name + "_Circle_flaws_inspection"
clean_section(section)
picture = read_picture(Open_img_path)
gray = cv2.cvtColor(picture, cv2.COLOR_BGR2GRAY)
ret, binary = cv2.threshold(gray, Grayscale, 255, cv2.THRESH_BINARY)
contours, hierarchy = cv2.findContours(binary, cv2.RETR_TREE, cv2.CHAIN_APPROX_NONE)
white = np.argwhere(binary == 255)
print("[Circle flaws inspection]")
flaws = 0
for contour in contours:
    area = cv2.contourArea(contour)
    if area < Avg_Valid_area:
        cv2.drawContours(result, [contour], -1, Mark_colour, 2)
        cv2.drawContours(picture, [contour], -1, Mark_colour, 2)
        if area > 0:
            flaws += 1
            cx, cy = centre_of(contour)
            entry("X_%d" % flaws, cx)
            entry("Y_%d" % flaws, cy)
            entry("Fail_Area_%d" % flaws, area)
        continue
    # Dark pixels of the white area lying more than 5 pixels inside the mark;
    # only those within the mark's bounding box can.
    x0, y0, w, h = cv2.boundingRect(contour)
    inside = white[(white[:, 0] >= y0) & (white[:, 0] < y0 + h) & (white[:, 1] >= x0) & (white[:, 1] < x0 + w)]
    dark = inside[np.all(picture[inside[:, 0], inside[:, 1]] < 180, axis=1)]
    count = 0
    for y, x in dark:
        if cv2.pointPolygonTest(contour, (int(x), int(y)), True) > 5:
            result[y, x] = Mark_colour
            count += 1
    if count >= 1:
        flaws += 1
        cx, cy = centre_of(contour)
        entry("X_%d" % flaws, cx)
        entry("Y_%d" % flaws, cy)
        entry("Fail_Area_%d" % flaws, count)
config.set(section, "fail_count", str(flaws))
write_inf()
print("fail_count=", flaws)
write_picture(Save_img_path + "_circle_result.jpg", result)
)PY";

constexpr const char* kRectangle = R"PY(Canny_max = @CANNY_MAX@
Canny_min = @CANNY_MIN@
Ratio_high = @RATIO_HIGH@
Ratio_low = @RATIO_LOW@

section = item_name + "_Rectangle_inspection"
clean_section(section)


def entry(name, value):
    config.set(section, name + "_1", str(value))
    print(name + "_1=", value)


def rectangle_of(contour):
    (centre, (w, h), angle) = cv2.minAreaRect(contour)
    corners = cv2.boxPoints((centre, (w, h), angle))
    return centre, w, h, corners, cv2.contourArea(corners)


work = read_picture(Open_img_path)
result = read_picture(Open_img_path)
gray = cv2.cvtColor(work, cv2.COLOR_BGR2GRAY)
work[gray < Grayscale] = 0
edges = cv2.Canny(work, Canny_min, Canny_max)
contours, hierarchy = cv2.findContours(edges, cv2.RETR_TREE, cv2.CHAIN_APPROX_SIMPLE)
W = work.shape[1]
size = W // 500
flaw_count = 0
if len(contours) > 2:
    print("[" + section + "]")
    cv2.putText(result, "Fail!(Flaw)", (W // 3, W // 4), cv2.FONT_HERSHEY_PLAIN, size, (0, 0, 255), size,
                cv2.LINE_AA)
    areas = [cv2.contourArea(c) for c in contours]
    flaw_area = sum(a for a in areas if a < Avg_Valid_area)
    largest = areas.index(max(areas))
    flaw_count = round((len(contours) - 2) / 2)
    kept = (0, 1) if largest == 0 else (largest - 1, largest)
    for i, c in enumerate(contours):
        if i not in kept:
            cv2.drawContours(result, [c], -1, Mark_colour, 2)
    centre, w, h, corners, A = rectangle_of(contours[largest])
    entry("X", centre[0])
    entry("Y", centre[1])
    entry("Area", A)
    entry("Solid_Percentage", areas[largest] / A)
    entry("Width", w)
    entry("Height", h)
    entry("Ratio_Width_vs_Height", max(w, h) / min(w, h))
    entry("Fail_Area", int(flaw_area // 2))
    entry("Judgement", -1)
elif len(contours) == 2:
    print("[" + section + "]")
    c = contours[0]
    a = cv2.contourArea(c)
    centre, w, h, corners, A = rectangle_of(c)
    cx, cy = centre_of(c)
    ratio = max(w, h) / min(w, h)
    box = [np.intp(corners)]
    if ratio > Ratio_high or ratio < Ratio_low:
        r, judgement = -1, -1
        cv2.drawContours(result, box, 0, Mark_colour, 2)
    elif a / A > Percentage / 100:
        r, judgement = a / A, 1
        cv2.putText(result, "Area Pass!", (W // 3, W // 4), cv2.FONT_HERSHEY_PLAIN, size, (0, 255, 0), size,
                    cv2.LINE_AA)
        cv2.drawContours(result, box, 0, (0, 255, 0), 2)
    else:
        r, judgement = a / A, -1
        cv2.putText(result, "Fail!(Corner defect)", (W // 3, W // 4), cv2.FONT_HERSHEY_PLAIN, size, (0, 0, 255),
                    size, cv2.LINE_AA)
        cv2.drawContours(result, contours, -1, Mark_colour, 2)
        cv2.drawContours(result, box, 0, (0, 0, 255), 2)
    entry("X", cx)
    entry("Y", cy)
    entry("Area", a)
    entry("Solid_Percentage", r)
    entry("Width", w)
    entry("Height", h)
    entry("Ratio_Width_vs_Height", ratio)
    entry("Fail_Area", 0)
    entry("Judgement", judgement)
else:
    print("Gray scale is higher than the image color average or can not find any shape.")
    flaw_count = -1
    print("[" + section + "]")
config.set(section, "Fail_count", str(flaw_count))
write_inf()
print("Fail_count=", flaw_count)
write_picture(Save_img_path + "_Rectangle_result.jpg", result)
)PY";

template <class Params>
std::string head(const Params& p) {
  return fill(kHead, {{"OPEN", python_string_literal(p.Open_img_path)},
                      {"INF", python_string_literal(p.Save_inf_path)},
                      {"IMG", python_string_literal(p.Save_img_path)},
                      {"ITEM", section_prefix(p.item_name)},
                      {"GRAY", std::to_string(p.Grayscale)},
                      {"PERCENT", std::to_string(p.Percentage)},
                      {"AREA", std::to_string(p.Avg_Valid_area)},
                      {"COLOUR", colour(p.R, p.G, p.B)}});
}

bool run_in_pane(std::string text, std::string& out, std::string& in, PythonHost& engine) {
  out.clear();
  in.clear();
  out = std::move(text);
  engine.run(out);
  return true;
}

}  // namespace

std::string python_string_literal(std::string_view bytes) {
  std::string out = "\"";
  char buf[16];
  for (size_t i = 0; i < bytes.size();) {
    uint32_t cp = 0;
    size_t n = utf8_sequence(bytes, i, &cp);
    if (n == 0) {  // a byte that is no UTF-8: its surrogate escape
      cp = 0xDC00 + uint8_t(bytes[i]);
      n = 1;
    }
    i += n;
    if (cp == '\\' || cp == '"') {
      out += '\\';
      out += char(cp);
    } else if (cp >= 0x20 && cp < 0x7F) {
      out += char(cp);
    } else {
      std::snprintf(buf, sizeof buf, cp < 0x100 ? "\\x%02x" : cp < 0x10000 ? "\\u%04x" : "\\U%08x", cp);
      out += buf;
    }
  }
  return out + "\"";
}

std::string circle_script_text(const TStruct_Circle& c) {
  return "# Circle check\n" + head(c) + fill(kCircle, {{"NUMBER", std::to_string(c.Circle_Number)}});
}

std::string rectangle_script_text(const TStruct_Rectangle& r) {
  return "# Rectangle check\n" + head(r) +
         fill(kRectangle, {{"CANNY_MAX", std::to_string(r.Canny_max)},
                           {"CANNY_MIN", std::to_string(r.Canny_min)},
                           {"RATIO_HIGH", format_number_point(1.05 * r.Aspect_ratio_setting)},
                           {"RATIO_LOW", format_number_point(0.9 * r.Aspect_ratio_setting)}});
}

bool Circle_Script(const TStruct_Circle& c, std::string& Py_Output_Memo, std::string& Py_Input_Memo,
                   PythonHost& engine) {
  return run_in_pane(circle_script_text(c), Py_Output_Memo, Py_Input_Memo, engine);
}

bool Rectangle_Script(const TStruct_Rectangle& r, std::string& Py_Output_Memo, std::string& Py_Input_Memo,
                      PythonHost& engine) {
  return run_in_pane(rectangle_script_text(r), Py_Output_Memo, Py_Input_Memo, engine);
}

}  // namespace vorn
