/*
 * Converts 8-bit sRGB to hue, chroma and tone, and solves the way back. The forward path goes from
 * linear light to XYZ, then to adapted cone responses for hue and chroma, while tone comes from Y
 * alone. The return path has no direct formula for a wanted tone, so it searches for the lightness
 * J whose luminance matches, and lowers the chroma when the gamut has no such colour. Both
 * directions share one set of viewing constants, built on first use; linear light, XYZ and Y are
 * on a 0..100 scale throughout.
 */
#include "color/hct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

namespace tarvel {

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

// The middle row yields Y and sums to 1, so equal channels {y, y, y} have luminance y. luminanceOf
// and the grey fallback in solveToArgb rely on that.
constexpr Mat3 kSrgbToXyz{{{0.41233895, 0.35762064, 0.18051042},
                           {0.2126, 0.7152, 0.0722},
                           {0.01932141, 0.11916382, 0.95034478}}};
// XYZ to the cone responses CAM16 adapts, and back.
constexpr Mat3 kXyzToCam16Rgb{{{0.401288, 0.650173, -0.051461},
                               {-0.250268, 1.204414, 0.045854},
                               {-0.002079, 0.048952, 0.953127}}};
constexpr Vec3 kWhitePoint{95.047, 100.0, 108.883};

Vec3 times(const Mat3& m, const Vec3& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Mat3 inverse(const Mat3& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Mat3 inv{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Rows are picked from c and columns from r, which transposes the cofactors; wrapping
            // the indices modulo 3 gives them the right signs without a separate sign table. For r
            // = c = 0 this is m[1][1] * m[2][2] - m[1][2] * m[2][1].
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inv[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / det;
        }
    }
    return inv;
}

// The inverses are computed once from the forward matrices, so the pair always round-trips.
const Mat3& xyzToSrgb() {
    static const Mat3 m = inverse(kSrgbToXyz);
    return m;
}

const Mat3& cam16RgbToXyz() {
    static const Mat3 m = inverse(kXyzToCam16Rgb);
    return m;
}

double signum(double x) {
    return x < 0 ? -1 : (x > 0 ? 1 : 0);
}

// An 8-bit sRGB channel to linear light, 0..100.
double linearized(int channel) {
    const double normalized = channel / 255.0;
    // The threshold is 0.0031308 * 12.92, the point where delinearized changes branch too, so both
    // directions use matching pieces of the curve.
    return 100 * (normalized <= 0.040449936 ? normalized / 12.92 : std::pow((normalized + 0.055) / 1.055, 2.4));
}

// Linear light (0..100) to the nearest 8-bit channel.
int delinearized(double linear) {
    const double normalized = linear / 100;
    const double encoded =
        normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    // The clamp keeps each result within one byte, so the shifts in argbOfLinear cannot spill into
    // a neighbouring channel.
    return std::clamp(static_cast<int>(std::lround(encoded * 255)), 0, 255);
}

std::uint32_t argbOfLinear(const Vec3& linear) {
    return 0xFF000000u | (static_cast<std::uint32_t>(delinearized(linear[0])) << 16) |
           (static_cast<std::uint32_t>(delinearized(linear[1])) << 8) |
           static_cast<std::uint32_t>(delinearized(linear[2]));
}

// The constants of the default viewing conditions, computed once.
struct ViewingConditions {
    double n, aw, nbb, ncb, c, nc, fl, flRoot, z;
    Vec3 rgbD;

    static const ViewingConditions& standard() {
        static const ViewingConditions vc = make();
        return vc;
    }

private:
    static ViewingConditions make() {
        // L* 50 has Y of about 18.42, which gives an adapting luminance of about 11.73.
        const double adaptingLuminance = (200.0 / std::numbers::pi) * yFromLstar(50.0) / 100.0;
        const double backgroundLstar = 50.0;
        const double surround = 2.0;
        const Vec3 rgbW = times(kXyzToCam16Rgb, kWhitePoint);
        // A surround of 2 makes f = 1, and the first branch below then gives c = 0.69.
        const double f = 0.8 + surround / 10.0;
        const double c = f >= 0.9 ? 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0)
                                  : 0.525 + (0.59 - 0.525) * ((f - 0.8) * 10.0);
        double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
        d = std::clamp(d, 0.0, 1.0);
        ViewingConditions vc{};
        vc.nc = f;
        vc.c = c;
        for (int i = 0; i < 3; ++i) {
            // Blends by d between full adaptation, which scales the white's response to 100, and
            // none, a factor of 1.
            vc.rgbD[i] = d * (100.0 / rgbW[i]) + 1.0 - d;
        }
        const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
        const double k4 = k * k * k * k;
        const double k4F = 1.0 - k4;
        vc.fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
        vc.flRoot = std::pow(vc.fl, 0.25);
        vc.n = yFromLstar(backgroundLstar) / kWhitePoint[1];
        vc.z = 1.48 + std::sqrt(vc.n);
        vc.nbb = 0.725 / std::pow(vc.n, 0.2);
        vc.ncb = vc.nbb;
        Vec3 rgbA;
        // The white's own response comes last because it needs fl, rgbD and nbb. hueAndChroma
        // divides by the resulting aw, which puts white at J = 100.
        for (int i = 0; i < 3; ++i) {
            const double factor = std::pow(vc.fl * vc.rgbD[i] * rgbW[i] / 100.0, 0.42);
            rgbA[i] = 400.0 * factor / (factor + 27.13);
        }
        vc.aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * vc.nbb;
        return vc;
    }
};

double eccentricity(double hueRadians) {
    return 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
}

// CAM16 hue (degrees) and chroma of a colour in XYZ.
std::pair<double, double> hueAndChroma(const Vec3& xyz) {
    const ViewingConditions& vc = ViewingConditions::standard();
    const Vec3 rgbC = times(kXyzToCam16Rgb, xyz);
    Vec3 rgbA;
    for (int i = 0; i < 3; ++i) {
        const double rD = vc.rgbD[i] * rgbC[i];
        // The power is taken of the magnitude and the sign is put back afterwards, because a
        // negative base with a fractional exponent gives NaN.
        const double af = std::pow(vc.fl * std::abs(rD) / 100.0, 0.42);
        rgbA[i] = signum(rD) * 400.0 * af / (af + 27.13);
    }
    const double a = (11.0 * rgbA[0] - 12.0 * rgbA[1] + rgbA[2]) / 11.0;
    const double b = (rgbA[0] + rgbA[1] - 2.0 * rgbA[2]) / 9.0;
    const double u = (20.0 * rgbA[0] + 20.0 * rgbA[1] + 21.0 * rgbA[2]) / 20.0;
    const double p2 = (40.0 * rgbA[0] + 20.0 * rgbA[1] + rgbA[2]) / 20.0;
    double hue = std::atan2(b, a) * 180.0 / std::numbers::pi;
    // atan2 returns -180..180 degrees; -90 becomes 270.
    if (hue < 0) {
        hue += 360.0;
    } else if (hue >= 360) {
        hue -= 360.0;
    }
    const double hueRadians = hue * std::numbers::pi / 180.0;
    const double ac = p2 * vc.nbb;
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    const double p1 = 50000.0 / 13.0 * eccentricity(hueRadians) * vc.nc * vc.ncb;
    // The 0.305 keeps the divisor above zero for black, where the three responses are 0 and the
    // result is hue 0, chroma 0.
    const double t = p1 * std::hypot(a, b) / (u + 0.305);
    const double alpha = std::pow(1.64 - std::pow(0.29, vc.n), 0.73) * std::pow(t, 0.9);
    return {hue, alpha * std::sqrt(j / 100.0)};
}

// Linear sRGB (0..100) of CAM16 lightness J, chroma and hue.
Vec3 linearFromJch(double j, double chroma, double hueRadians) {
    const ViewingConditions& vc = ViewingConditions::standard();
    // Zero J would divide by zero, and zero chroma means grey; both give t = 0 and so a = b = 0.
    const double alpha = (chroma == 0.0 || j == 0.0) ? 0.0 : chroma / std::sqrt(j / 100.0);
    const double t = std::pow(alpha / std::pow(1.64 - std::pow(0.29, vc.n), 0.73), 1.0 / 0.9);
    const double ac = vc.aw * std::pow(j / 100.0, 1.0 / vc.c / vc.z);
    const double p1 = eccentricity(hueRadians) * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double p2 = ac / vc.nbb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
    const double a = gamma * hCos;
    const double b = gamma * hSin;
    const Vec3 rgbA{(460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0, (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
                    (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0};
    Vec3 rgbF;
    for (int i = 0; i < 3; ++i) {
        // Inverts 400 * x / (x + 27.13): a response of 200 gives 27.13 back. Magnitudes above 400
        // make the quotient negative, and the max stops that reaching the fractional power.
        const double base = std::max(0.0, 27.13 * std::abs(rgbA[i]) / (400.0 - std::abs(rgbA[i])));
        const double rgbC = signum(rgbA[i]) * (100.0 / vc.fl) * std::pow(base, 1.0 / 0.42);
        rgbF[i] = rgbC / vc.rgbD[i];
    }
    return times(xyzToSrgb(), times(cam16RgbToXyz(), rgbF));
}

double luminanceOf(const Vec3& linear) {
    return kSrgbToXyz[1][0] * linear[0] + kSrgbToXyz[1][1] * linear[1] + kSrgbToXyz[1][2] * linear[2];
}

bool inGamut(const Vec3& linear) {
    // A hair of slack above 100 absorbs the rounding of the matrices.
    for (double c : linear) {
        if (c < -1e-7 || c > 100.01) {
            return false;
        }
    }
    return true;
}

// The colour of this hue and chroma whose luminance is `y`, found by Newton steps on J (Y grows
// roughly with J squared), or none when it falls outside the gamut.
std::optional<Vec3> findByLuminance(double hueRadians, double chroma, double y) {
    // Only a starting guess, and it may be too bright: y = 100 starts at J = 110 although white
    // has J = 100. That is why the upper channel limit is checked only after convergence.
    double j = std::sqrt(y) * 11.0;
    for (int round = 0; round < 30; ++round) {
        const Vec3 linear = linearFromJch(j, chroma, hueRadians);
        const double fnj = luminanceOf(linear);
        // Written as a negated comparison so that NaN ends the search too. A negative channel ends
        // it at whichever step it appears.
        if (!(fnj > 0) || linear[0] < -1e-7 || linear[1] < -1e-7 || linear[2] < -1e-7) {
            return std::nullopt;
        }
        if (std::abs(fnj - y) < 1e-7) {
            return inGamut(linear) ? std::optional<Vec3>(linear) : std::nullopt;
        }
        // With Y taken as proportional to J squared, the slope is 2 * fnj / j. For j = 50, fnj =
        // 25 and y = 16 the step is 9, giving 41 where the pure square law would give 40.
        j -= (fnj - y) * j / (2.0 * fnj);
        if (!(j > 0)) {
            return std::nullopt;
        }
    }
    // Running out of rounds counts as not found, which solveToArgb handles like a colour outside
    // the gamut.
    return std::nullopt;
}

} // namespace

// The cube and the straight line meet at L* 8, where ft = 6/29 and Y is about 0.886. On the line,
// 116 * ft - 16 is just L* again.
double yFromLstar(double lstar) {
    const double ft = (lstar + 16.0) / 116.0;
    const double ft3 = ft * ft * ft;
    constexpr double kE = 216.0 / 24389.0;
    constexpr double kKappa = 24389.0 / 27.0;
    return 100.0 * (ft3 > kE ? ft3 : (116.0 * ft - 16.0) / kKappa);
}

double lstarFromY(double y) {
    const double t = y / 100.0;
    constexpr double kE = 216.0 / 24389.0;
    constexpr double kKappa = 24389.0 / 27.0;
    // Branches at the same point as yFromLstar, so the two functions undo each other on either
    // side of it.
    const double f = t > kE ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0;
    return 116.0 * f - 16.0;
}

Hct Hct::fromArgb(std::uint32_t argb) {
    const Vec3 linear{linearized(static_cast<int>((argb >> 16) & 0xFF)),
                      linearized(static_cast<int>((argb >> 8) & 0xFF)), linearized(static_cast<int>(argb & 0xFF))};
    const Vec3 xyz = times(kSrgbToXyz, linear);
    const auto [hue, chroma] = hueAndChroma(xyz);
    return {hue, chroma, lstarFromY(xyz[1])};
}

std::uint32_t Hct::solveToArgb(double hue, double chroma, double tone) {
    // Near black, near white or without chroma the hue makes no difference, so the search is
    // skipped. Tone 50 gives Y 18.42 and the grey 119 (0x77); tones outside 0..100 end as black or
    // white through the clamp in delinearized.
    if (chroma < 0.0001 || tone < 0.0001 || tone > 99.9999) {
        const int grey = delinearized(yFromLstar(tone));
        const auto g = static_cast<std::uint32_t>(grey);
        return 0xFF000000u | (g << 16) | (g << 8) | g;
    }
    // fmod keeps the sign of its argument, hence the correction: -30 becomes 330, and 725 becomes
    // 5.
    hue = std::fmod(hue, 360.0);
    if (hue < 0) {
        hue += 360.0;
    }
    const double hueRadians = hue * std::numbers::pi / 180.0;
    const double y = yFromLstar(tone);
    if (auto exact = findByLuminance(hueRadians, chroma, y)) {
        return argbOfLinear(*exact);
    }
    // Beyond the gamut: the most colourful colour of this hue and tone, found by bisecting the chroma.
    double low = 0;
    double high = chroma;
    // Starts as the grey of the wanted luminance, the answer if no chroma tried below is found.
    Vec3 best{y, y, y};
    // best belongs to the chroma in low, and high is a chroma that failed. Asked for 80 where the
    // limit is 45, the loop finds 40, misses 60 and 50, and closes in between 40 and 50. Sixty
    // halvings leave an interval far finer than 8-bit channels can show.
    for (int i = 0; i < 60; ++i) {
        const double mid = (low + high) / 2;
        if (auto found = findByLuminance(hueRadians, mid, y)) {
            low = mid;
            best = *found;
        } else {
            high = mid;
        }
    }
    return argbOfLinear(best);
}

} // namespace tarvel
