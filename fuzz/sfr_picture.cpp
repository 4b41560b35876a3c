// Edge pictures of any content, as vorn_sfr reads and measures them: the
// Qt-free reader (BMP, PNG, GIF, JPEG, TIFF by content), then the e-SFR of
// the whole picture. A picture that reads lies within the size bound; a
// measured edge gives a curve of 101 points none above 1.05, MTF30 not
// below MTF50; refusals name the file or the e-SFR.
#include <algorithm>
#include <cmath>

#include "acquire/reader/picture_reader.h"
#include "base/errors.h"
#include "fuzz_target.h"
#include "measure/esfr.h"

VORN_FUZZ_TARGET(sfr_picture) {
  using namespace vorn;
  static const std::string path = fuzz::scratch_dir("sfr_picture") + "/edge.png";
  fuzz::write_file(path, fuzz::as_text(data, size));
  Bitmap b;
  try {
    b = read_picture_file(path);
  } catch (const CommandError& e) {
    VORN_FUZZ_CHECK("sfr_picture", std::string(e.what()).find(path) != std::string::npos,
                    std::string("refusal without the file name: ") + e.what());
    return 0;
  }
  VORN_FUZZ_CHECK("sfr_picture", b.width() > 0 && b.height() > 0 && b.width() <= 30000 && b.height() <= 30000,
                  std::to_string(b.width()) + " x " + std::to_string(b.height()));
  if (double(b.width()) * b.height() > 4e6) return 0;  // measuring is not what a huge picture tests
  try {
    const EsfrResult r = measure_esfr(b);
    VORN_FUZZ_CHECK("sfr_picture", r.mtf.size() == 101 && r.frequency.size() == 101, "curve size");
    VORN_FUZZ_CHECK("sfr_picture", *std::max_element(r.mtf.begin(), r.mtf.end()) <= kEsfrMaxMtf,
                    "a curve above 1.05 was given as a measurement");
    VORN_FUZZ_CHECK("sfr_picture", !(r.mtf30 < r.mtf50), "MTF30 below MTF50");
  } catch (const CommandError& e) {
    VORN_FUZZ_CHECK("sfr_picture", std::string(e.what()).rfind("e-SFR: ", 0) == 0,
                    std::string("refusal not from the e-SFR: ") + e.what());
  }
  return 0;
}
