// The coarse-to-fine search for the quietest nearly grey block.
#include <algorithm>
#include <cstdio>
#include <string>

#include "acquire/image_files.h"
#include "base/errors.h"
#include "base/message_list.h"
#include "base/number_text.h"
#include "base/operator.h"
#include "measure/noise.h"

namespace vorn {

void SearchMinSnrArea(const Bitmap& source, Bitmap& work, int& x0, int& y0, int x1, int y1,
                      ChartPoint& centre, MessageList* list, Operator* op) {
  // Far beyond any picture; keeps the grid arithmetic below in range.
  constexpr long long kLimit = 1 << 28;
  for (long long v : {x0, y0, x1, y1})
    if (v < -kLimit || v > kLimit) throw CommandError("block search: corner " + std::to_string(v) + " is out of range");
  const int w = x1 - x0, h = y1 - y0;
  if (list) {
    char line[96];
    std::snprintf(line, sizeof line, "x:%3d y:%3d w:%3d h:%3d", x0, y0, w, h);
    list->add(line);
  }
  int px = x0, py = y0;
  float g = 2;
  const bool measurable = h != 0;
  if (!measurable && op) op->message_box(BoxKind::Error, kTooSmallForSnr);
  // The grid shrinks by 1.5 per round, so the loop ends after about
  // log(w / 4) / log(1.5) rounds; the bound only guards odd inputs.
  for (int round = 0; measurable && round < 200; ++round) {
    const int step = int(rnd(double(w) / double(g)));
    if (step < 2) break;
    const int ox = px - 2 * step, oy = py - 2 * step;
    double best = 1000;
    int bx = px, by = py;
    ChannelRecord snr, mean;
    for (int i = 0; i <= 4; ++i) {
      for (int j = 0; j <= 4; ++j) {
        const int cx = ox + j * step, cy = oy + i * step;
        // A block reaching outside the picture would be measured on the
        // crop's black fill; it is no candidate.
        if (std::min(cx, cx + w) < 0 || std::min(cy, cy + h) < 0 ||
            std::max(cx, cx + w) > source.width() || std::max(cy, cy + h) > source.height())
          continue;
        crop_stretch(source, work, cx, cy, cx + w, cy + h);
        if (!SnrByMeanDeviation(work, snr, mean, nullptr)) continue;
        const double mx = std::max({mean.r, mean.g, mean.b});
        const double mn = std::max(std::min({mean.r, mean.g, mean.b}), 0.001);
        if (!(float(mx / mn) < 1.2f)) continue;
        if (snr.y < best) {
          best = snr.y;
          bx = cx, by = cy;
        }
      }
    }
    px = bx, py = by;
    g = float(1.5 * g);
  }
  crop_stretch(source, work, px, py, px + w, py + h);
  x0 = px, y0 = py;
  centre = {px + w / 2, py + h / 2};
}

}  // namespace vorn
