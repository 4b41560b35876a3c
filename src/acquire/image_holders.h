#pragma once
// The station's picture holders (working image, overlay, crop, ...).
// Filled in by the image work; the station owns one ImageHolders.
namespace vorn {
struct ImageHolders {};
}  // namespace vorn
