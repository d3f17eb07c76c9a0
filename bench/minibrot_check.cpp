// Checks a minibrot that zoomrec --find-minibrot reports, by plain MPFR
// iteration and nothing of the finder's: the nucleus's orbit returns to 0
// at its period and at no divisor of it, where the nucleus lies in the
// first view's picture, and how much of the recording's last frame is
// black. bench/minibrot_table.sh runs it over a table of views.
//
//   minibrot_check NUCLEUS_RE NUCLEUS_IM PERIOD CENTRE_RE CENTRE_IM WIDTH [LAST_FRAME.png]
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "platform/png.h"
#include "recorder/tracking.h"
#include "mpfr_plain.h"

namespace {

// (a - b) / unit, in a double.
double Pixels(const char* a, const char* b, double log2Unit, mpfr_prec_t bits) {
  mpfr_t x, y;
  mpfr_init2(x, bits);
  mpfr_init2(y, bits);
  mpfr_set_str(x, a, 10, MPFR_RNDN);
  mpfr_set_str(y, b, 10, MPFR_RNDN);
  mpfr_sub(x, x, y, MPFR_RNDN);
  long exponent = 0;
  const double mantissa = mpfr_get_d_2exp(&exponent, x, MPFR_RNDN);
  mpfr_clear(x);
  mpfr_clear(y);
  return std::ldexp(mantissa, static_cast<int>(std::max(-2000.0, exponent - log2Unit)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: %s NUCLEUS_RE NUCLEUS_IM PERIOD CENTRE_RE CENTRE_IM WIDTH [LAST_FRAME.png]\n",
                 argv[0]);
    return 64;
  }
  const long period = std::atol(argv[3]);
  mpfr_t width;
  mpfr_init2(width, 64);
  mpfr_set_str(width, argv[6], 10, MPFR_RNDN);
  mpfr_log2(width, width, MPFR_RNDN);
  const double log2Width = mpfr_get_d(width, MPFR_RNDN);
  mpfr_clear(width);
  const auto bits = static_cast<mpfr_prec_t>(4 * (std::strlen(argv[1]) + std::strlen(argv[2])) + 128);
  const std::vector<double> norms = MpfrLog2Norms(argv[1], argv[2], period, bits);
  long closest = 0;  // the divisor of the period whose |z_d| is least
  for (long d = 1; d < period; ++d)
    if (period % d == 0 && (closest == 0 || norms[d - 1] < norms[closest - 1])) closest = d;
  const double log2Pixel = log2Width - std::log2(kFrameWidth);
  const double dx = Pixels(argv[1], argv[4], log2Pixel, bits);
  const double dy = Pixels(argv[5], argv[2], log2Pixel + std::log2(kRowSpacing), bits);
  std::printf("log2|z_%ld| %.0f", period, norms.back());
  if (closest) std::printf(", least at a divisor: log2|z_%ld| %.1f", closest, norms[closest - 1]);
  std::printf(", nucleus at (%+.1f, %+.1f) px from the centre%s", dx, dy,
              std::fabs(dx) <= kFrameWidth / 2.0 && std::fabs(dy) <= kFrameHeight / 2.0 ? ", inside" : ", OUTSIDE");
  if (argc > 7) {
    std::vector<uint8_t> pixels(kFrameBytes), palette(768);
    if (!ReadIndexedPng(argv[7], pixels.data(), palette.data())) {
      std::printf(", last frame unreadable\n");
      return 1;
    }
    long black = 0;
    for (uint8_t p : pixels) black += p == 0;
    std::printf(", last frame %.1f%% black", 100.0 * static_cast<double>(black) / kFrameBytes);
  }
  std::printf("\n");
  return 0;
}
