#include "dsp/basscut.h"

#include "dsp/vectors.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace vornak {

namespace {

using simd::d4;
using simd::load;

constexpr int32_t GROUP = BassCut::GROUP;
constexpr int32_t TILE = 256; // samples a call runs through its scratch at a time, a whole number of groups
constexpr double SILENCE = 1e-30;

// With u[t] = p (x[t] - x[t - 1]), the outputs of a group are y[k] = p^(k + 1) y[-1] + the sum over
// j <= k of p^(k - j) u[j].
void formPowers(BassCut& s, double pole) noexcept
{
    double power[GROUP + 1] = {1.0};
    for (int32_t k = 1; k <= GROUP; ++k) power[k] = power[k - 1] * pole;
    for (int32_t k = 0; k < GROUP; ++k) {
        for (int32_t j = 0; j < GROUP; ++j) s.spread[j][k] = j <= k ? power[k - j] : 0.0;
        s.fromCarry[k] = power[k + 1];
    }
    s.pole = pole;
}

// The powers as vectors of the build's width, a group being PARTS of them.
template <typename V>
struct Powers {
    static constexpr int32_t LANES = simd::LANES<V>;
    static constexpr int32_t PARTS = GROUP / LANES;
    double p;
    V spread[GROUP][PARTS];
    V fromCarry[PARTS];

    explicit Powers(const BassCut& s) noexcept : p(s.pole)
    {
        for (int32_t v = 0; v < PARTS; ++v) {
            for (int32_t j = 0; j < GROUP; ++j) spread[j][v] = load<V>(s.spread[j] + v * LANES);
            fromCarry[v] = load<V>(s.fromCarry + v * LANES);
        }
    }
};

// The group at u of one channel into y from the output before it (`carry`, which becomes the
// group's last output when `whole`). Lane k takes p^(k - j) u[j] for j <= k and 0 u[j] above: whatever
// the finite u[j] past a partial group's inputs, its outputs are the same, as the sum of a number and
// a zero is the number and the carry is never -0 (a zero sum becomes +0 as the carry's share is
// added).
template <typename V>
[[gnu::always_inline]] inline void groupOf(const double* u, double& carry, bool whole, const Powers<V>& w,
                                           V* y) noexcept
{
    V t[Powers<V>::PARTS];
    for (int32_t v = 0; v < Powers<V>::PARTS; ++v) {
        t[v] = w.spread[0][v] * u[0] + w.spread[1][v] * u[1];
        // Where rows 2 and 3 are 0 in every lane of the vector (the first of two-lane vectors),
        // they are left out: adding their zeros could only turn a -0 into +0, which the carry's
        // share added next does as well.
        if ((v + 1) * Powers<V>::LANES > 2) t[v] = t[v] + (w.spread[2][v] * u[2] + w.spread[3][v] * u[3]);
        y[v] = t[v] + w.fromCarry[v] * carry;
    }
    if (!whole) return;
    // Only the last lane's two operations lie on the chain from one group to the next; the branch
    // keeps the comparison off it (near-silence is rare and well predicted), and the empty statement
    // with a side effect keeps the compiler from turning it into a select.
    constexpr int32_t last = Powers<V>::PARTS - 1;
    double next = t[last][Powers<V>::LANES - 1] + w.fromCarry[last][Powers<V>::LANES - 1] * carry;
    if (!(std::fabs(next) > SILENCE)) [[unlikely]] {
        next = 0.0;
        asm volatile("");
    }
    carry = next;
}

// u of one channel for `take` samples from i on, after the `kept` of the running group. Each
// difference reads both its inputs from the stretch: through a scratch copy, the loads of the
// previous inputs would straddle the copy's stores still under way and wait for them.
template <typename V>
[[gnu::always_inline]] inline void differences(BassCut& s, const Powers<V>& w, const CutInput& in, int32_t c, int32_t i,
                                               int32_t take, double* __restrict u) noexcept
{
    const float* __restrict wet = in.wet[c] + i;
    if (in.share) {
        const float* __restrict incoming = in.incoming[c] + i;
        const double* __restrict share = in.share + i;
        const auto x = [&](int32_t k) { return share[k] * double(incoming[k]) + (1.0 - share[k]) * double(wet[k]); };
        u[0] = w.p * (x(0) - s.before[c]);
        for (int32_t k = 1; k < take; ++k) u[k] = w.p * (x(k) - x(k - 1));
        s.before[c] = x(take - 1);
    } else {
        u[0] = w.p * (double(wet[0]) - s.before[c]);
        for (int32_t k = 1; k < take; ++k) u[k] = w.p * (double(wet[k]) - double(wet[k - 1]));
        s.before[c] = wet[take - 1];
    }
}

// Samples i..i+take-1 of the stretch, take <= TILE - s.filled, into out[c][i..]. Both channels go
// through each group together, so that their chains from one group to the next overlap.
template <typename V>
[[gnu::always_inline]] inline void tile(BassCut& s, const Powers<V>& w, const CutInput& in, int32_t i, int32_t take,
                                        double* const* out) noexcept
{
    const int32_t kept = s.filled;
    const int32_t total = kept + take;
    const int32_t rest = total % GROUP;
    alignas(32) double u[2][TILE + GROUP];
    for (int32_t c = 0; c < 2; ++c) {
        std::copy_n(s.group[c], kept, u[c]);
        differences(s, w, in, c, i, take, u[c] + kept);
        std::fill_n(u[c] + total, GROUP - 1, 0.0);
    }
    double carryL = s.carry[0];
    double carryR = s.carry[1];
    double* const toL = out[0] + i - kept; // where lane k of the group at g goes, for g + k >= kept
    double* const toR = out[1] + i - kept;
    constexpr int32_t parts = Powers<V>::PARTS;
    V l[parts];
    V r[parts];
    const auto some = [&](int32_t g, int32_t from, int32_t to) {
        for (int32_t k = from; k < to; ++k) {
            toL[g + k] = l[k / Powers<V>::LANES][k % Powers<V>::LANES];
            toR[g + k] = r[k / Powers<V>::LANES][k % Powers<V>::LANES];
        }
    };
    int32_t g = 0;
    if (kept != 0 || total < GROUP) {
        const bool whole = total >= GROUP;
        groupOf(u[0], carryL, whole, w, l);
        groupOf(u[1], carryR, whole, w, r);
        some(0, kept, std::min(total, GROUP));
        g = GROUP;
    }
    for (; g + GROUP <= total; g += GROUP) {
        groupOf(u[0] + g, carryL, true, w, l);
        groupOf(u[1] + g, carryR, true, w, r);
        for (int32_t v = 0; v < parts; ++v) {
            simd::store(toL + g + v * Powers<V>::LANES, l[v]);
            simd::store(toR + g + v * Powers<V>::LANES, r[v]);
        }
    }
    if (g < total) {
        groupOf(u[0] + g, carryL, false, w, l);
        groupOf(u[1] + g, carryR, false, w, r);
        some(g, 0, rest);
    }
    s.carry[0] = carryL;
    s.carry[1] = carryR;
    for (int32_t c = 0; c < 2; ++c) std::copy_n(u[c] + total - rest, rest, s.group[c]);
    s.filled = rest;
}

struct Kernel {
    template <KernelIsa I>
    [[gnu::always_inline]] static void run(BassCut& s, const CutInput& in, int32_t n, double* left,
                                           double* right) noexcept
    {
        using V = std::conditional_t<I == KernelIsa::PLAIN, simd::d2, d4>;
        const Powers<V> w(s);
        double* const out[2] = {left, right};
        for (int32_t i = 0; i < n;) {
            const int32_t take = std::min(n - i, TILE - s.filled);
            tile(s, w, in, i, take, out);
            i += take;
        }
    }
};

using Builds = KernelBuilds<Kernel, void(BassCut&, const CutInput&, int32_t, double*, double*)>;

// Chosen while the library loads, before any audio thread runs.
const Builds::Fn RUN = Builds::of(bestKernelIsa());

} // namespace

void cutBass(BassCut& state, double p, const CutInput& in, int32_t n, double* left, double* right) noexcept
{
    if (p != state.pole) formPowers(state, p);
    RUN(state, in, n, left, right);
}

void cutBass(KernelIsa isa, BassCut& state, double p, const CutInput& in, int32_t n, double* left,
             double* right) noexcept
{
    if (p != state.pole) formPowers(state, p);
    Builds::of(isa)(state, in, n, left, right);
}

} // namespace vornak
