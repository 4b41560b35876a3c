#pragma once
// Noise statistics of a picture (channel means and SNR per channel and for
// the luma, in dB) and the search for the quietest nearly grey block.
#include "acquire/bitmap.h"
#include "measure/station_tables.h"

namespace vorn {

class MessageList;
class Operator;

// Luma 0.299 R + 0.587 G + 0.114 B as formed in double precision, made an
// integer by rounding (halves to even) or by truncation. The double value
// sits just below the integer for some greys (luma_trunc(64, 64, 64) = 63).
int luma_round(int r, int g, int b);
int luma_trunc(int r, int g, int b);

inline constexpr const char* kTooSmallForSnr = "Array too small for SNR analysis";

// SNR from the mean absolute deviation. Sums of values start at 0.00001;
// means use the rounded luma, deviations the truncated one;
// SNR_c = |20 log10(sum_c / dev_c)| with dev_c >= 1e-308 and sum_c >= 1e-302,
// capped at 255. When min(width, height) <= 1 it shows kTooSmallForSnr (when
// an operator is given), leaves both records untouched and returns false.
bool SnrByMeanDeviation(const Bitmap& image, ChannelRecord& snr, ChannelRecord& mean,
                        Operator* op = nullptr);

// SNR from the population standard deviation: 20 log10(mean_c / sigma_c),
// capped at 255 (a zero sigma gives 255), no absolute value. Refuses pictures
// of width * height <= 3 as above.
bool SnrByStdDeviation(const Bitmap& image, ChannelRecord& snr, ChannelRecord& mean,
                       Operator* op = nullptr);

// Coarse-to-fine search for the w x h block (w = x1 - x0, h = y1 - y0) of
// lowest luma SNR (mean-deviation form) among nearly grey blocks
// (max/min of the channel means < 1.2) around (x0, y0). Each round tries a
// 5 x 5 grid of corners +-2 steps around the current best, step =
// rnd(w / g) with g = 2, 1.5 g, ... until the step is below 2; the first of
// equal candidates in grid order wins. Only blocks lying wholly inside the
// source are candidates; when no candidate of a round qualifies the corner
// stays. Returns with x0, y0 = the chosen corner, `work` = that block
// cropped as CropToImage does ((w + 1) x (h + 1)), and
// centre = (x0 + w div 2, y0 + h div 2). Adds "x:%3d y:%3d w:%3d h:%3d" to
// the list. A block of height 0 cannot be measured: kTooSmallForSnr is
// shown once and no round runs. Corners beyond +-2^28 throw CommandError;
// a block larger than the picture bound fails in the crop (CommandError).
void SearchMinSnrArea(const Bitmap& source, Bitmap& work, int& x0, int& y0, int x1, int y1,
                      ChartPoint& centre, MessageList* list = nullptr, Operator* op = nullptr);

}  // namespace vorn
