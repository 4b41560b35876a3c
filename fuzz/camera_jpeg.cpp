// The network camera's answer: any bytes, decoded as the live view decodes
// them (a pixel limit of 4 megapixels here). A picture that decodes lies
// within the limit and has as many pixels as its header says; a refusal
// names the answer.
#include <string>

#include "acquire/jpeg_data.h"
#include "base/errors.h"
#include "fuzz_target.h"

VORN_FUZZ_TARGET(camera_jpeg) {
  using namespace vorn;
  const std::string bytes(fuzz::as_text(data, size));
  constexpr long long kLimit = 4'000'000;
  try {
    const Bitmap b = decode_jpeg_bounded(bytes, kLimit, "the answer of cam");
    const JpegSize s = jpeg_header_size(bytes, "the answer of cam");
    VORN_FUZZ_CHECK("camera_jpeg",
                    b.width() == s.width && b.height() == s.height &&
                        (long long)b.width() * b.height() <= kLimit && !b.empty(),
                    std::to_string(b.width()) + " x " + std::to_string(b.height()));
  } catch (const CommandError& e) {
    VORN_FUZZ_CHECK("camera_jpeg", std::string(e.what()).rfind("the answer of cam: ", 0) == 0,
                    std::string("refusal without the answer's name: ") + e.what());
  }
  return 0;
}
