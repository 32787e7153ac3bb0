#include "dsp/fft.h"
#include "dsp/vectors.h"

#include "cpu/cpu.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr double TWO_PI = 6.28318530717958647692;

// (cos, -sin)(2 pi k / n) for k = 0..n/2-1. Only the first eighth of the circle is computed; the
// rest follows by symmetry, which is exact, so plans of every size build in a few milliseconds.
vornak::LargeVector<cf> twiddles(int32_t n)
{
    vornak::LargeVector<cf> w(size_t(n / 2));
    if (n < 8) {
        for (int32_t k = 0; k < n / 2; ++k)
            w[size_t(k)] = cf(float(std::cos(TWO_PI * k / n)), float(-std::sin(TWO_PI * k / n)));
        return w;
    }
    const int32_t eighth = n / 8, quarter = n / 4;
    std::vector<float> c(size_t(eighth) + 1), sn(size_t(eighth) + 1);
    for (int32_t k = 0; k <= eighth; ++k) {
        c[size_t(k)] = float(std::cos(TWO_PI * k / n));
        sn[size_t(k)] = float(std::sin(TWO_PI * k / n));
    }
    for (int32_t k = 0; k < n / 2; ++k) {
        // angle = 2 pi k / n; fold into the first octant
        const int32_t m = k < quarter ? k : k - quarter; // the second quadrant turns cos into -sin
        const bool upper = m > eighth;
        const float cm = upper ? sn[size_t(quarter - m)] : c[size_t(m)];
        const float sm = upper ? c[size_t(quarter - m)] : sn[size_t(m)];
        w[size_t(k)] = k < quarter ? cf(cm, -sm) : cf(-sm, -cm);
    }
    return w;
}

// e^(-2 pi i multiple j / period) for j = 0..count-1 (period divides n): real parts, then imaginary
// parts, read from the plan's table.
void appendSplit(vornak::LargeVector<float>& table, const vornak::LargeVector<cf>& twiddle, int32_t n, int32_t count, int32_t period,
                 int32_t multiple)
{
    // The index multiple * j * (n / period) taken modulo n, stepped rather than divided: the plan of
    // the synthesis's transform has a few million entries, built while activation waits.
    const int64_t step = int64_t(multiple) * (n / period) % n;
    const size_t at = table.size();
    table.resize(at + 2 * size_t(count));
    float* re = table.data() + at;
    float* im = re + count;
    int64_t k = 0;
    for (int32_t j = 0; j < count; ++j) {
        const cf w = k < n / 2 ? twiddle[size_t(k)] : -twiddle[size_t(k - n / 2)];
        re[j] = w.real();
        im[j] = w.imag();
        k += step;
        if (k >= n) k -= n;
    }
}

// The stages of the first pass: three (radix 8) or four (radix 16) when that leaves an even number
// for the radix-4 passes and at least one of them (four from 256 points), else two.
int32_t firstStages(int32_t bits) noexcept
{
    if (bits % 2 == 1) return bits >= 5 ? 3 : 2;
    return bits >= 8 ? 4 : 2;
}

} // namespace

FftPlan::FftPlan(int32_t n, int32_t b) : size(n), bits(b), reverse(size_t(n)), twiddle(twiddles(n))
{
    for (int32_t i = 1; i < n; ++i)
        reverse[size_t(i)] = (reverse[size_t(i >> 1)] >> 1) | ((i & 1) << (b - 1));
    // Swaps in tiles: i = (high, middle, low) with 3-bit high and low parts, low varying fastest,
    // pairs with reverse = (rev low, rev middle, rev high); each tile then touches 8 whole cache
    // lines on either side instead of one value per line.
    swaps.reserve(size_t(n));
    const int32_t edge = b >= 6 ? 3 : 0;
    const int32_t middleBits = b - 2 * edge;
    for (int32_t middle = 0; middle < (1 << middleBits); ++middle)
        for (int32_t high = 0; high < (1 << edge); ++high)
            for (int32_t low = 0; low < (1 << edge); ++low) {
                const int32_t i = (((high << middleBits) | middle) << edge) | low;
                if (reverse[size_t(i)] > i) {
                    swaps.push_back(i);
                    swaps.push_back(reverse[size_t(i)]);
                }
            }
    // The first pass needs no table (its twiddles are the sixteenth roots of unity).
    passTwiddle.reserve(size_t(3 * n + n));
    const int32_t first = firstStages(b);
    for (int32_t s = first; s + 1 < b; s += 2) {
        const int32_t h = 1 << s;
        appendSplit(passTwiddle, twiddle, n, h, 4 * h, 2);
        appendSplit(passTwiddle, twiddle, n, h, 4 * h, 1);
        appendSplit(passTwiddle, twiddle, n, h, 4 * h, 3);
    }
    if ((b - first) % 2 != 0) appendSplit(passTwiddle, twiddle, n, n / 2, n, 1);
}

namespace {

using Word = uint64_t __attribute__((may_alias));
using vornak::simd::f2;

// Complex values of a float vector V, as one 64-bit lane each.
template <typename V>
constexpr int32_t COMPLEX_LANES = vornak::simd::LANES<V> / 2;

template <typename V>
using FloatLanes = std::make_integer_sequence<int32_t, vornak::simd::LANES<V>>;

template <typename V, int32_t... J>
[[gnu::always_inline]] inline V swapParts(V x, std::integer_sequence<int32_t, J...>) noexcept
{
    return __builtin_shufflevector(x, x, (J ^ 1)...);
}

// Each complex lane of x turned by -i (forward) or +i (inverse): (im, -re) or (-im, re).
template <bool Inverse, typename V>
[[gnu::always_inline]] inline V turned(V x) noexcept
{
    V sign;
    for (int32_t j = 0; j < vornak::simd::LANES<V>; ++j) sign[j] = (j % 2 == 0) == Inverse ? -1.0f : 1.0f;
    return swapParts(x, FloatLanes<V>{}) * sign;
}

// Stages 0 and 1 on four values in bit-reversed order, in place: their twiddles are 1 and -i (+i
// inverse). V holds one complex value per lane pair, the same position of several groups.
template <bool Inverse, typename V>
[[gnu::always_inline]] inline void radix4Group(V* x) noexcept
{
    const V b0 = x[0] + x[1], b1 = x[0] - x[1], b2 = x[2] + x[3];
    const V t3 = turned<Inverse>(x[2] - x[3]);
    x[0] = b0 + b2;
    x[1] = b1 + t3;
    x[2] = b0 - b2;
    x[3] = b1 - t3;
}

constexpr float HALF_ROOT = 0.70710678118654752f; // cos(pi / 4) = sin(pi / 4)

// Stages 0 to 2 on eight values in bit-reversed order, in place: stage 2 joins two groups of four
// with the eighth roots of unity, each product formed from turns by -i (+i) and one scaling.
template <bool Inverse, typename V>
[[gnu::always_inline]] inline void radix8Group(V* x) noexcept
{
    radix4Group<Inverse>(x);
    radix4Group<Inverse>(x + 4);
    const V t[4] = {x[4], HALF_ROOT * (x[5] + turned<Inverse>(x[5])), turned<Inverse>(x[6]),
                    HALF_ROOT * (turned<Inverse>(x[7]) - x[7])};
    for (int32_t p = 0; p < 4; ++p) {
        x[p + 4] = x[p] - t[p];
        x[p] = x[p] + t[p];
    }
}

// Stages 0 to 3 on sixteen values in bit-reversed order, in place: stage 3 joins two groups of
// eight with the sixteenth roots of unity, W^p x = cos(p pi / 8) x + sin(p pi / 8) x turned.
template <bool Inverse, typename V>
[[gnu::always_inline]] inline void radix16Group(V* x) noexcept
{
    constexpr float C = 0.92387953251128674f; // cos(pi / 8)
    constexpr float S = 0.38268343236508977f; // sin(pi / 8)
    radix8Group<Inverse>(x);
    radix8Group<Inverse>(x + 8);
    V t[8];
    for (int32_t p = 0; p < 8; ++p) t[p] = turned<Inverse>(x[8 + p]);
    const V product[8] = {x[8],
                          C * x[9] + S * t[1],
                          HALF_ROOT * (x[10] + t[2]),
                          S * x[11] + C * t[3],
                          t[4],
                          C * t[5] - S * x[13],
                          HALF_ROOT * (t[6] - x[14]),
                          S * t[7] - C * x[15]};
    for (int32_t p = 0; p < 8; ++p) {
        x[p + 8] = x[p] - product[p];
        x[p] = x[p] + product[p];
    }
}

// The first pass's butterflies on one group of Size (4, 8 or 16) values.
template <bool Inverse, int32_t Size, typename V>
[[gnu::always_inline]] inline void firstGroup(V* x) noexcept
{
    if constexpr (Size == 16)
        radix16Group<Inverse>(x);
    else if constexpr (Size == 8)
        radix8Group<Inverse>(x);
    else
        radix4Group<Inverse>(x);
}

// The first pass one group at a time, output value i read from `from(i)`: in place, or out of
// place for small plans, each value read where the reordering would take it from.
template <bool Inverse, int32_t Size, typename From>
[[gnu::always_inline]] inline void groupByGroup(float* a, int32_t n, From from) noexcept
{
    using vornak::simd::load;
    using vornak::simd::store;
    for (int32_t g = 0; g < n; g += Size) {
        f2 x[Size];
        for (int32_t p = 0; p < Size; ++p) x[p] = load<f2>(from(g + p));
        firstGroup<Inverse, Size>(x);
        for (int32_t p = 0; p < Size; ++p) store(a + 2 * (g + p), x[p]);
    }
}

// From 64 points (three index bits at either end) the first pass out of place works in tiles.
constexpr int32_t TILE_BITS = 6;

// Float index j of the vector whose complex lanes k with bit `step` clear come from lane k of
// `x` (High: lane k + step) and those with it set from lane k - step of `y` (High: lane k); y's
// lanes are numbered after x's.
template <bool High>
constexpr int32_t blockIndex(int32_t j, int32_t step, int32_t lanes) noexcept
{
    const int32_t k = j / 2, from = High ? k ^ step : k;
    return ((k & step) != 0 ? 2 * (lanes + (High ? k : k ^ step)) : 2 * from) + j % 2;
}

template <typename V, int32_t Step, bool High, int32_t... J>
[[gnu::always_inline]] inline V pairBlocks(V x, V y, std::integer_sequence<int32_t, J...>) noexcept
{
    return __builtin_shufflevector(x, y, blockIndex<High>(J, Step, COMPLEX_LANES<V>)...);
}

// rows[i][k] becomes rows[k][i] for the complex lanes of W = COMPLEX_LANES<V> rows; one step
// exchanges the blocks of `step` lanes between rows `step` apart.
template <typename V, int32_t Step = 1>
[[gnu::always_inline]] inline void transposeComplex(V* rows) noexcept
{
    constexpr int32_t W = COMPLEX_LANES<V>;
    if constexpr (Step < W) {
        for (int32_t i = 0; i < W; ++i) {
            if ((i & Step) != 0) continue;
            const V x = rows[i], y = rows[i + Step];
            rows[i] = pairBlocks<V, Step, false>(x, y, FloatLanes<V>{});
            rows[i + Step] = pairBlocks<V, Step, true>(x, y, FloatLanes<V>{});
        }
        transposeComplex<V, 2 * Step>(rows);
    }
}

// The first pass on data in bit-reversed order, in place. Rows of R values (one group of 16 or 8,
// or two of 4) go W at a time, W = COMPLEX_LANES<V>, transposed so that each vector holds one
// position of W rows and the butterflies run down the lanes, then transposed back; plans too small
// for that go one group at a time with the same operations.
template <typename V, bool Inverse, int32_t Size>
[[gnu::always_inline]] inline void firstPass(float* a, int32_t n) noexcept
{
    using vornak::simd::load;
    using vornak::simd::store;
    constexpr int32_t W = COMPLEX_LANES<V>;
    constexpr int32_t R = Size > 8 ? Size : 8;
    if (n < R * W) {
        groupByGroup<Inverse, Size>(a, n, [a](int32_t i) { return a + 2 * i; });
        return;
    }
    for (int32_t g = 0; g < n; g += R * W) {
        V x[R];
        for (int32_t p = 0; p < R; p += W) {
            for (int32_t t = 0; t < W; ++t) x[p + t] = load<V>(a + 2 * (g + R * t + p));
            transposeComplex<V>(x + p);
        }
        for (int32_t q = 0; q < R; q += Size) firstGroup<Inverse, Size>(x + q);
        for (int32_t p = 0; p < R; p += W) {
            transposeComplex<V>(x + p);
            for (int32_t t = 0; t < W; ++t) store(a + 2 * (g + R * t + p), x[p + t]);
        }
    }
}

// The first pass out of place, with the same operations on every value, for plans of
// 2^TILE_BITS points or more (2^8 for groups of 16). With index bits (high, middle, low), E bits at
// either end (E = 3, or 4 for groups of 16, R = 2^E), the source values (h, m, l) for h = 0..R-1 go
// to (rev l, rev m, rev h), R consecutive outputs that form one or more of the pass's groups. For one
// middle m the pass loads, per h, a vector of the values l = 0.., so that the butterflies run down
// the lanes, then transposes the results into rows, one row of R outputs per l. A tile reads R whole
// cache lines or more and writes as many, where a group-by-group pass reads one value of a line at a
// time and, from a few thousand points on, finds the line gone when it comes back. The tiles go in
// the order of their outputs' middle bits, so that the writes run as R sequential streams and only
// the reads jump.
template <typename V, bool Inverse, int32_t Size>
[[gnu::always_inline]] inline void firstPassTiled(const float* __restrict src, float* __restrict a, int32_t n,
                                                  const int32_t* __restrict reverse) noexcept
{
    using vornak::simd::load;
    using vornak::simd::store;
    constexpr int32_t W = COMPLEX_LANES<V>;
    constexpr int32_t R = Size > 8 ? Size : 8;
    constexpr int32_t E = R == 16 ? 4 : 3;
    const int32_t stride = n / R;
    for (int32_t outR = 0; outR < stride; outR += R)
        for (int32_t l = 0; l < R; l += W) {
            const int32_t m = reverse[outR];
            const float* s = src + 2 * (m + l);
            V x[R];
            for (int32_t p = 0; p < R; ++p) {
                int32_t h = 0; // rev p
                for (int32_t bit = 0; bit < E; ++bit) h |= ((p >> bit) & 1) << (E - 1 - bit);
                x[p] = load<V>(s + 2 * (h * stride));
            }
            for (int32_t g = 0; g < R; g += Size) firstGroup<Inverse, Size>(x + g);
            for (int32_t p = 0; p < R; p += W) {
                transposeComplex<V>(x + p);
                for (int32_t t = 0; t < W; ++t) store(a + 2 * (reverse[m + l + t] + p), x[p + t]);
            }
        }
}

// Where the outputs of radix-4 butterflies go: back in place, or (the last pass of an inverse whose
// one block is the whole transform) only quarters 2 and 3, the transform's second half, times a
// scale, real parts into one array and imaginary parts into another.
enum class Outputs { IN_PLACE, SECOND_HALF };

// Two stages over one block of 4h values, butterflies jFrom..jTo-1: quarters x0..x3 start h apart;
// w holds the pass's table.
template <bool Inverse, Outputs To = Outputs::IN_PLACE>
inline __attribute__((always_inline)) void radix4Block(float* __restrict x0, float* __restrict x1,
                                                       float* __restrict x2, float* __restrict x3,
                                                       const float* __restrict w, int32_t h, int32_t jFrom,
                                                       int32_t jTo, float scale = 1.0f, float* __restrict re = nullptr,
                                                       float* __restrict im = nullptr) noexcept
{
    const float* w1r = w;
    const float* w1i = w + h;
    const float* w2r = w + 2 * h;
    const float* w2i = w + 3 * h;
    const float* w3r = w + 4 * h;
    const float* w3i = w + 5 * h;
    const float sign = Inverse ? -1.0f : 1.0f;
    for (int32_t j = jFrom; j < jTo; ++j) {
        const float c1r = w1r[j], c1i = sign * w1i[j];
        const float c2r = w2r[j], c2i = sign * w2i[j];
        const float c3r = w3r[j], c3i = sign * w3i[j];
        const float u1r = x1[2 * j], u1i = x1[2 * j + 1];
        const float u2r = x2[2 * j], u2i = x2[2 * j + 1];
        const float u3r = x3[2 * j], u3i = x3[2 * j + 1];
        const float a1r = c1r * u1r - c1i * u1i, a1i = c1r * u1i + c1i * u1r;
        const float a2r = c2r * u2r - c2i * u2i, a2i = c2r * u2i + c2i * u2r;
        const float a3r = c3r * u3r - c3i * u3i, a3i = c3r * u3i + c3i * u3r;
        const float u0r = x0[2 * j], u0i = x0[2 * j + 1];
        const float b0r = u0r + a1r, b0i = u0i + a1i;
        const float b1r = u0r - a1r, b1i = u0i - a1i;
        const float b2r = a2r + a3r, b2i = a2i + a3i;
        // b3 turned by -i (forward) or +i (inverse): sign * (b3i, -b3r).
        const float d3r = sign * (a2i - a3i), d3i = sign * (a3r - a2r);
        if constexpr (To == Outputs::SECOND_HALF) {
            re[j] = (b0r - b2r) * scale;
            im[j] = (b0i - b2i) * scale;
            re[h + j] = (b1r - d3r) * scale;
            im[h + j] = (b1i - d3i) * scale;
        } else {
            x0[2 * j] = b0r + b2r;
            x0[2 * j + 1] = b0i + b2i;
            x2[2 * j] = b0r - b2r;
            x2[2 * j + 1] = b0i - b2i;
            x1[2 * j] = b1r + d3r;
            x1[2 * j + 1] = b1i + d3i;
            x3[2 * j] = b1r - d3r;
            x3[2 * j + 1] = b1i - d3i;
        }
    }
}

// One radix-4 pass of quarter h; the smallest quarters are compile-time constants so that their
// short butterfly loops unroll and vectorise instead of paying loop set-up per block.
template <bool Inverse, int32_t FixedH>
inline __attribute__((always_inline)) void radix4Pass(float* a, int32_t n, int32_t h, const float* w) noexcept
{
    if constexpr (FixedH != 0) h = FixedH;
    for (int32_t base = 0; base < n; base += 4 * h) {
        float* x = a + 2 * base;
        radix4Block<Inverse>(x, x + 2 * h, x + 4 * h, x + 6 * h, w, h, 0, h);
    }
}

template <bool Inverse>
inline __attribute__((always_inline)) void anyRadix4Pass(float* a, int32_t n, int32_t h, const float* w) noexcept
{
    switch (h) {
    case 4: radix4Pass<Inverse, 4>(a, n, h, w); break;
    case 8: radix4Pass<Inverse, 8>(a, n, h, w); break;
    case 16: radix4Pass<Inverse, 16>(a, n, h, w); break;
    case 32: radix4Pass<Inverse, 32>(a, n, h, w); break;
    default: radix4Pass<Inverse, 0>(a, n, h, w);
    }
}

// The last stage when a radix-2 stage is left over (plans of 2 and 8 points): pairs n/2 apart.
template <bool Inverse>
inline __attribute__((always_inline)) void radix2Last(float* __restrict top, float* __restrict bottom,
                                                      const float* __restrict w, int32_t h, int32_t jFrom,
                                                      int32_t jTo) noexcept
{
    const float sign = Inverse ? -1.0f : 1.0f;
    for (int32_t j = jFrom; j < jTo; ++j) {
        const float cr = w[j], ci = sign * w[h + j];
        const float ur = bottom[2 * j], ui = bottom[2 * j + 1];
        const float tr = cr * ur - ci * ui, ti = cr * ui + ci * ur;
        const float vr = top[2 * j], vi = top[2 * j + 1];
        top[2 * j] = vr + tr;
        top[2 * j + 1] = vi + ti;
        bottom[2 * j] = vr - tr;
        bottom[2 * j + 1] = vi - ti;
    }
}

// Values h..2h-1 of a transform's output times `scale`, split into real and imaginary parts.
inline __attribute__((always_inline)) void takeSecondHalf(const float* __restrict a, int32_t h, float scale,
                                                          float* __restrict re, float* __restrict im) noexcept
{
    for (int32_t j = 0; j < h; ++j) {
        re[j] = a[2 * (h + j)] * scale;
        im[j] = a[2 * (h + j) + 1] * scale;
    }
}

// Bit-reversed order, by exchanging the plan's pairs: one 64-bit move per complex value rather than
// two float moves.
void reorder(const FftPlan& plan, cf* data) noexcept
{
    const int32_t* swaps = plan.swaps.data();
    const size_t swapCount = plan.swaps.size();
    Word* words = reinterpret_cast<Word*>(data);
    for (size_t i = 0; i < swapCount; i += 2) {
        const Word x = words[swaps[i]];
        words[swaps[i]] = words[swaps[i + 1]];
        words[swaps[i + 1]] = x;
    }
}

// The radix-4 passes from stage s on while they end by stage `to`, `w` the table of the first:
// returns the stage after them, with `w` at the table of what follows.
template <bool Inverse>
inline __attribute__((always_inline)) int32_t radix4Stages(const FftPlan& plan, float* a, int32_t s, int32_t to,
                                                           const float*& w) noexcept
{
    for (; s + 1 < to; s += 2) {
        const int32_t h = 1 << s;
        anyRadix4Pass<Inverse>(a, plan.size, h, w);
        w += 6 * h;
    }
    return s;
}

// The stages from s on.
template <bool Inverse>
inline __attribute__((always_inline)) void stagesFrom(const FftPlan& plan, float* a, int32_t s) noexcept
{
    const int32_t n = plan.size;
    const float* w = plan.passTwiddle.data();
    s = radix4Stages<Inverse>(plan, a, s, plan.bits, w);
    if (s < plan.bits) radix2Last<Inverse>(a, a + n, w, n / 2, 0, n / 2);
}

// The first pass in place on n values in bit-reversed order, for a plan of `bits` (at least 2).
template <vornak::KernelIsa I, bool Inverse>
[[gnu::always_inline]] inline void firstPassOfPlan(float* a, int32_t n, int32_t bits) noexcept
{
    using V = vornak::simd::VectorFor<float, I>;
    switch (firstStages(bits)) {
    case 4: firstPass<V, Inverse, 16>(a, n); break;
    case 3: firstPass<V, Inverse, 8>(a, n); break;
    default: firstPass<V, Inverse, 4>(a, n);
    }
}

// The butterflies, on data in bit-reversed order.
template <bool Inverse>
struct InPlace {
    template <vornak::KernelIsa I>
    [[gnu::always_inline]] static void run(const FftPlan& plan, cf* data) noexcept
    {
        float* a = reinterpret_cast<float*>(data); // complex<float> is guaranteed to be two floats
        if (plan.bits < 2) {
            stagesFrom<Inverse>(plan, a, 0);
            return;
        }
        firstPassOfPlan<I, Inverse>(a, plan.size, plan.bits);
        stagesFrom<Inverse>(plan, a, firstStages(plan.bits));
    }
};

// The first pass from src in natural order into a; plans of 4 points or more.
template <vornak::KernelIsa I, bool Inverse, int32_t Size>
[[gnu::always_inline]] inline void firstPassFrom(const FftPlan& plan, const float* src, float* a) noexcept
{
    if (plan.bits >= TILE_BITS)
        firstPassTiled<vornak::simd::VectorFor<float, I>, Inverse, Size>(src, a, plan.size, plan.reverse.data());
    else
        groupByGroup<Inverse, Size>(a, plan.size, [src, &plan](int32_t i) { return src + 2 * plan.reverse[size_t(i)]; });
}

template <vornak::KernelIsa I, bool Inverse>
[[gnu::always_inline]] inline void firstPassFrom(const FftPlan& plan, const float* src, float* a) noexcept
{
    switch (firstStages(plan.bits)) {
    case 4: firstPassFrom<I, Inverse, 16>(plan, src, a); break;
    case 3: firstPassFrom<I, Inverse, 8>(plan, src, a); break;
    default: firstPassFrom<I, Inverse, 4>(plan, src, a);
    }
}

// The whole transform from src in natural order into dst; plans of 4 points or more.
template <bool Inverse>
struct FromNatural {
    template <vornak::KernelIsa I>
    [[gnu::always_inline]] static void run(const FftPlan& plan, const float* src, cf* dst) noexcept
    {
        float* a = reinterpret_cast<float*>(dst);
        firstPassFrom<I, Inverse>(plan, src, a);
        stagesFrom<Inverse>(plan, a, firstStages(plan.bits));
    }
};

// The inverse's second half, scaled and split, through scratch; plans of 4 points or more. When the
// transform ends with a radix-4 pass, that pass forms only the half that is kept.
struct InverseSecondHalf {
    template <vornak::KernelIsa I>
    [[gnu::always_inline]] static void run(const FftPlan& plan, const float* src, cf* scratch, float scale, float* re,
                                           float* im) noexcept
    {
        float* a = reinterpret_cast<float*>(scratch);
        const int32_t first = firstStages(plan.bits);
        firstPassFrom<I, true>(plan, src, a);
        if (plan.bits - first < 2 || (plan.bits - first) % 2 != 0) {
            stagesFrom<true>(plan, a, first);
            takeSecondHalf(a, plan.size / 2, scale, re, im);
            return;
        }
        const float* w = plan.passTwiddle.data();
        radix4Stages<true>(plan, a, first, plan.bits - 2, w);
        const int32_t h = plan.size / 4;
        radix4Block<true, Outputs::SECOND_HALF>(a, a + 2 * h, a + 4 * h, a + 6 * h, w, h, 0, h, scale, re, im);
    }
};

template <bool Inverse>
using FromNaturalBuilds = vornak::KernelBuilds<FromNatural<Inverse>, void(const FftPlan&, const float*, cf*)>;
using SecondHalfBuilds =
    vornak::KernelBuilds<InverseSecondHalf, void(const FftPlan&, const float*, cf*, float, float*, float*)>;

// Chosen while the library loads, before any transform runs.
const FromNaturalBuilds<false>::Fn FORWARD_FROM = FromNaturalBuilds<false>::of(vornak::bestKernelIsa());
const FromNaturalBuilds<true>::Fn INVERSE_FROM = FromNaturalBuilds<true>::of(vornak::bestKernelIsa());
const SecondHalfBuilds::Fn INVERSE_SECOND_HALF = SecondHalfBuilds::of(vornak::bestKernelIsa());

// From this size the joining pass is cut in two, each half a whole number of vectors long.
constexpr int32_t SPLIT_JOIN_FROM = 256;

// The passes of `butterflies` whose blocks fit in half the data, on one half.
struct WithinHalf {
    template <vornak::KernelIsa I>
    [[gnu::always_inline]] static void run(const FftPlan& plan, cf* data, int32_t part) noexcept
    {
        const int32_t m = plan.size / 2;
        float* a = reinterpret_cast<float*>(data) + 2 * m * part;
        firstPassOfPlan<I, true>(a, m, plan.bits);
        const float* w = plan.passTwiddle.data();
        for (int32_t s = firstStages(plan.bits); s + 1 < plan.bits && (4 << s) <= m; s += 2) {
            const int32_t h = 1 << s;
            anyRadix4Pass<true>(a, m, h, w);
            w += 6 * h;
        }
    }
};

// The one pass of `butterflies` whose blocks span the whole data (the last radix-2 stage, or a
// radix-4 pass of quarter n/4), `part` taking half of its butterflies.
struct Join {
    template <vornak::KernelIsa I>
    [[gnu::always_inline]] static void run(const FftPlan& plan, cf* data, int32_t part) noexcept
    {
        const int32_t n = plan.size;
        float* a = reinterpret_cast<float*>(data);
        const float* w = plan.passTwiddle.data();
        int32_t s = firstStages(plan.bits);
        for (; s + 1 < plan.bits && (4 << s) <= n / 2; s += 2) w += 6 * (1 << s);
        // A small pass runs whole in part 0, exactly as `butterflies` runs it: its loops are compiled
        // for their constant lengths, and a half loop could round differently.
        if (n < SPLIT_JOIN_FROM) {
            if (part != 0) return;
            if (s + 1 < plan.bits)
                anyRadix4Pass<true>(a, n, 1 << s, w);
            else if (s < plan.bits)
                radix2Last<true>(a, a + n, w, n / 2, 0, n / 2);
            return;
        }
        if (s + 1 < plan.bits) {
            const int32_t h = 1 << s; // n / 4
            radix4Block<true>(a, a + 2 * h, a + 4 * h, a + 6 * h, w, h, part * (h / 2), (part + 1) * (h / 2));
        } else if (s < plan.bits) {
            const int32_t h = n / 2;
            radix2Last<true>(a, a + n, w, h, part * (h / 2), (part + 1) * (h / 2));
        }
    }
};

template <bool Inverse>
using InPlaceBuilds = vornak::KernelBuilds<InPlace<Inverse>, void(const FftPlan&, cf*)>;
using PartBuilds = void(const FftPlan&, cf*, int32_t);

const InPlaceBuilds<false>::Fn FORWARD_IN_PLACE = InPlaceBuilds<false>::of(vornak::bestKernelIsa());
const InPlaceBuilds<true>::Fn INVERSE_IN_PLACE = InPlaceBuilds<true>::of(vornak::bestKernelIsa());
const auto WITHIN_HALF = vornak::KernelBuilds<WithinHalf, PartBuilds>::of(vornak::bestKernelIsa());
const auto JOIN = vornak::KernelBuilds<Join, PartBuilds>::of(vornak::bestKernelIsa());

template <bool Inverse>
void butterflies(const FftPlan& plan, cf* data) noexcept
{
    (Inverse ? INVERSE_IN_PLACE : FORWARD_IN_PLACE)(plan, data);
}

// Out of place; a plan of fewer than 4 points has no first pass to fold the reordering into.
template <bool Inverse>
void transformFrom(const FftPlan& plan, const float* src, cf* dst) noexcept
{
    if (plan.bits < 2) {
        std::memcpy(static_cast<void*>(dst), src, sizeof(cf) * size_t(plan.size));
        reorder(plan, dst);
        butterflies<Inverse>(plan, dst);
        return;
    }
    (Inverse ? INVERSE_FROM : FORWARD_FROM)(plan, src, dst);
}

} // namespace

void forward(const FftPlan& plan, cf* data) noexcept
{
    reorder(plan, data);
    butterflies<false>(plan, data);
}

void inverse(const FftPlan& plan, cf* data) noexcept
{
    reorder(plan, data);
    butterflies<true>(plan, data);
}

void forward(const FftPlan& plan, const cf* src, cf* dst) noexcept
{
    transformFrom<false>(plan, reinterpret_cast<const float*>(src), dst);
}

void forwardOfPairs(const FftPlan& plan, const float* src, cf* dst) noexcept
{
    transformFrom<false>(plan, src, dst);
}

void inverse(const FftPlan& plan, const cf* src, cf* dst) noexcept
{
    transformFrom<true>(plan, reinterpret_cast<const float*>(src), dst);
}

void inverseSecondHalf(const FftPlan& plan, const cf* src, cf* scratch, float scale, float* re, float* im) noexcept
{
    if (plan.bits >= 2) {
        INVERSE_SECOND_HALF(plan, reinterpret_cast<const float*>(src), scratch, scale, re, im);
        return;
    }
    transformFrom<true>(plan, reinterpret_cast<const float*>(src), scratch);
    takeSecondHalf(reinterpret_cast<const float*>(scratch), plan.size / 2, scale, re, im);
}

void bitReverse(const FftPlan& plan, cf* data) noexcept
{
    reorder(plan, data);
}

void inverseOfReordered(const FftPlan& plan, cf* data) noexcept
{
    butterflies<true>(plan, data);
}

// The pairs touch disjoint values, so either share of them can go first.
void bitReversePart(const FftPlan& plan, cf* data, int32_t part) noexcept
{
    const int32_t* swaps = plan.swaps.data();
    const size_t pairs = plan.swaps.size() / 2;
    const size_t from = part == 0 ? 0 : pairs / 2, to = part == 0 ? pairs / 2 : pairs;
    Word* words = reinterpret_cast<Word*>(data);
    for (size_t i = 2 * from; i < 2 * to; i += 2) {
        const Word x = words[swaps[i]];
        words[swaps[i]] = words[swaps[i + 1]];
        words[swaps[i + 1]] = x;
    }
}

void inverseWithinHalf(const FftPlan& plan, cf* data, int32_t part) noexcept
{
    WITHIN_HALF(plan, data, part);
}

void inverseJoinPart(const FftPlan& plan, cf* data, int32_t part) noexcept
{
    JOIN(plan, data, part);
}
