// The interpreter's commands and named variables.
#include "station/commands/python.h"

#include <algorithm>

#include "python/python_host.h"
#include "station/commands/images.h"
#include "station/station.h"

namespace vorn {

void bind_python_variables(Station& st) {
  SfrState& s = st.python.sfr;
  PythonHost& h = st.python.host();
  for (int k = 0; k < 3; ++k)
    h.bind("Weight_par" + std::to_string(k + 1), {[&s, k](const std::string& t) { s.Weight_par(k, t); }, {}});
  h.bind("MTF_x", {[&s](const std::string& t) { s.MTF_x(t); }, {}});
  h.bind("MTF_y", {[&s](const std::string& t) { s.MTF_y(t); }, {}});
  h.bind("idx_p", {[&s](const std::string& t) { s.idx_p(t); }, {}});
  h.bind("imgpath", {{}, [&st] { return st.python.Edit_for_python; }});
  for (const char* box : {"x0", "y0", "x1", "y1"}) h.bind(box, {});
}

std::string detection_script() {
  return R"PY(# Shape detection with a YOLO v4 network (darknet library).
# imgpath.value names the picture; each "shape" found with more than 80 %
# confidence goes, shrunk to 80 % about its centre, into x0, y0, x1, y1.
# The detector library is code: it is loaded from the scripts folder only.
import os, sys, stat, ctypes
folder = os.path.abspath("scripts")
libraries = [os.path.join(folder, n) for n in ("yolo_cpp_dll.so", "yolo_cpp_dll_nogpu.so")]
network = ["yolov4-custom.cfg", "yolov4-custom_final.weights", "./shape_data/obj.data"]
missing = [f for f in network if not os.path.exists(f)]
if not any(os.path.exists(f) for f in libraries):
    missing.insert(0, " or ".join(libraries))
if missing:
    for f in missing:
        print("shape detection: missing " + f)
    raise FileNotFoundError("shape detection needs the detector library and network files, "
                            "which are not installed with the station: " + ", ".join(missing))

class BOX(ctypes.Structure):
    _fields_ = [("x", ctypes.c_float), ("y", ctypes.c_float), ("w", ctypes.c_float), ("h", ctypes.c_float)]
class DETECTION(ctypes.Structure):
    _fields_ = [("bbox", BOX), ("classes", ctypes.c_int), ("prob", ctypes.POINTER(ctypes.c_float)),
                ("mask", ctypes.POINTER(ctypes.c_float)), ("objectness", ctypes.c_float),
                ("sort_class", ctypes.c_int), ("uc", ctypes.POINTER(ctypes.c_float)),
                ("points", ctypes.c_int), ("embeddings", ctypes.POINTER(ctypes.c_float)),
                ("embedding_size", ctypes.c_int), ("sim", ctypes.c_float), ("track_id", ctypes.c_int)]
class IMAGE(ctypes.Structure):
    _fields_ = [("w", ctypes.c_int), ("h", ctypes.c_int), ("c", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_float))]
class METADATA(ctypes.Structure):
    _fields_ = [("classes", ctypes.c_int), ("names", ctypes.POINTER(ctypes.c_char_p))]

lib = None
for path in libraries:
    if os.path.exists(path):
        try:
            lib = ctypes.CDLL(path, ctypes.RTLD_GLOBAL)
            break
        except OSError as e:
            print("shape detection: " + path + ": " + str(e))
if lib is None:
    raise OSError("shape detection: no detector library could be loaded")
lib.load_network_custom.restype = ctypes.c_void_p
lib.load_network_custom.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_int]
lib.get_metadata.restype = METADATA
lib.get_metadata.argtypes = [ctypes.c_char_p]
lib.network_width.argtypes = lib.network_height.argtypes = [ctypes.c_void_p]
lib.make_image.restype = IMAGE
lib.make_image.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int]
lib.copy_image_from_bytes.argtypes = [IMAGE, ctypes.c_char_p]
lib.predict_image.argtypes = [ctypes.c_void_p, IMAGE]
lib.predict_image.restype = ctypes.POINTER(ctypes.c_float)
lib.get_network_boxes.restype = ctypes.POINTER(DETECTION)
lib.get_network_boxes.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_float, ctypes.c_float,
                                  ctypes.POINTER(ctypes.c_int), ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.c_int]
lib.do_nms_sort.argtypes = [ctypes.POINTER(DETECTION), ctypes.c_int, ctypes.c_int, ctypes.c_float]
lib.free_detections.argtypes = [ctypes.POINTER(DETECTION), ctypes.c_int]
lib.free_image.argtypes = [IMAGE]

import cv2
net = lib.load_network_custom(network[0].encode(), network[1].encode(), 0, 1)
meta = lib.get_metadata(network[2].encode())
import numpy as np
picture = None
try:
    fd = os.open(str(imgpath.value), os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    with os.fdopen(fd, "rb") as f:
        if stat.S_ISREG(os.fstat(f.fileno()).st_mode):
            os.set_blocking(f.fileno(), True)
            picture = cv2.imdecode(np.frombuffer(f.read(), np.uint8), cv2.IMREAD_COLOR)
except OSError:
    pass
if picture is None:
    raise FileNotFoundError("shape detection: cannot read " + str(imgpath.value))
nw, nh = lib.network_width(net), lib.network_height(net)
frame = cv2.resize(cv2.cvtColor(picture, cv2.COLOR_BGR2RGB), (nw, nh), interpolation=cv2.INTER_LINEAR)
im = lib.make_image(nw, nh, 3)
lib.copy_image_from_bytes(im, frame.tobytes())
lib.predict_image(net, im)
num = ctypes.c_int(0)
dets = lib.get_network_boxes(net, nw, nh, 0.5, 0.5, None, 0, ctypes.byref(num), 0)
lib.do_nms_sort(dets, num.value, meta.classes, 0.45)
sx, sy = picture.shape[1] / nw, picture.shape[0] / nh
for j in range(num.value):
    d = dets[j]
    for k in range(meta.classes):
        if meta.names[k].decode() == "shape" and d.prob[k] > 0.8:
            cx, cy = d.bbox.x * sx, d.bbox.y * sy
            w, h = d.bbox.w * sx * 0.8, d.bbox.h * sy * 0.8
            x0.Value, y0.Value = int(cx - w / 2), int(cy - h / 2)
            x1.Value, y1.Value = int(cx + w / 2), int(cy + h / 2)
            cv2.rectangle(picture, (x0.Value, y0.Value), (x1.Value, y1.Value), (0, 0, 255), 2)
            print(int(cx), int(cy))
lib.free_detections(dets, num.value)
lib.free_image(im)
)PY";
}

void PythonExe1Click(Station& st) {
  // The same name, fallback and "File Not exist." as command 1.
  std::string name = load_test_picture(st);
  std::replace(name.begin(), name.end(), '\\', '/');
  st.python.Edit_for_python = name;
  st.lists.Memo_test.add(name);
  st.python.host().run(st.python.Memo1);
  st.images.mark_color = clRed;
  st.images.mark_pen_width = 2;
}

void AP_Cal_Position_form_python(Station&) {}

}  // namespace vorn
