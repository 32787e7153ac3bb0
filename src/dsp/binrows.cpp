#include "dsp/binrows.h"

#include "dsp/vectors.h"

#include <algorithm>

namespace vornak {

using simd::f4;
using simd::load;

void BinRows::setup(int32_t n, int32_t rowCount, int32_t channelCount)
{
    rows = rowCount;
    chunks = n / (2 * CHUNK);
    channels = channelCount;
    bins.assign(size_t(chunks) * size_t(rows) * size_t(chunkFloats()), 0.0f);
    nyquist.assign(size_t(rows) * size_t(channels), 0.0f);
}

void BinRows::swap(BinRows& other) noexcept
{
    std::swap(rows, other.rows);
    std::swap(chunks, other.chunks);
    std::swap(channels, other.channels);
    bins.swap(other.bins);
    nyquist.swap(other.nyquist);
}

void BinRows::clear() noexcept
{
    std::fill(bins.begin(), bins.end(), 0.0f);
    std::fill(nyquist.begin(), nyquist.end(), 0.0f);
}

void BinRows::store(int32_t row, int32_t channel, const cf* spectrum) noexcept
{
    const float* in = reinterpret_cast<const float*>(spectrum); // complex<float> is two floats
    for (int32_t c = 0; c < chunks; ++c) {
        float* re = at(c, row) + 2 * CHUNK * channel;
        float* im = re + CHUNK;
        const float* s = in + 2 * CHUNK * c;
        // Four bins at a time: two loads of (re, im) pairs, split into the real and imaginary runs.
        for (int32_t i = 0; i < CHUNK; i += 4) {
            const f4 a = load<f4>(s + 2 * i), b = load<f4>(s + 2 * i + 4);
            simd::store(re + i, __builtin_shufflevector(a, b, 0, 2, 4, 6));
            simd::store(im + i, __builtin_shufflevector(a, b, 1, 3, 5, 7));
        }
    }
    nyquist[size_t(row) * size_t(channels) + size_t(channel)] = spectrum[CHUNK * chunks].real();
}

cf BinRows::bin(int32_t row, int32_t channel, int32_t k) const noexcept
{
    if (k == CHUNK * chunks) return cf(nyquist[size_t(row) * size_t(channels) + size_t(channel)], 0.0f);
    const float* re = at(k / CHUNK, row) + 2 * CHUNK * channel;
    return cf(re[k % CHUNK], re[CHUNK + k % CHUNK]);
}

// With L and R the spectra of real signals, Z = L + iR has Z[k] = L[k] + i R[k] and, from the
// conjugate symmetry of L and R, Z[n - k] = conj(L[k]) + i conj(R[k]). Four bins at a time: the
// lower ones go out in order, their mirrors in reverse order just below n - k.
void packStereo(const BinRows& spectra, int32_t row, cf* z) noexcept
{
    const int32_t half = CHUNK * spectra.chunks;
    const int32_t n = 2 * half;
    float* out = reinterpret_cast<float*>(z); // complex<float> is guaranteed to be two floats
    for (int32_t c = 0; c < spectra.chunks; ++c) {
        const float* chunk = spectra.at(c, row);
        for (int32_t i = 0; i < CHUNK; i += 4) {
            const int32_t k = CHUNK * c + i;
            const f4 lr = load<f4>(chunk + i), li = load<f4>(chunk + CHUNK + i);
            const f4 rr = load<f4>(chunk + 2 * CHUNK + i), ri = load<f4>(chunk + 3 * CHUNK + i);
            const f4 zr = lr - ri, zi = li + rr;
            simd::store(out + 2 * k, __builtin_shufflevector(zr, zi, 0, 4, 1, 5));
            simd::store(out + 2 * k + 4, __builtin_shufflevector(zr, zi, 2, 6, 3, 7));
            // Bins n - k - 3 .. n - k get the mirrors of k + 3 .. k, interleaved and reversed; for
            // k = 0, bin n does not exist and bin 0 is written above.
            const f4 mr = lr + ri, mi = rr - li;
            const f4 m01 = __builtin_shufflevector(mr, mi, 3, 7, 2, 6), m23 = __builtin_shufflevector(mr, mi, 1, 5, 0, 4);
            if (k != 0) {
                simd::store(out + 2 * (n - k - 3), m01);
                simd::store(out + 2 * (n - k - 1), m23);
            } else {
                simd::store(out + 2 * (n - 3), m01);
                simd::store(out + 2 * (n - 1), __builtin_shufflevector(m23, m23, 0, 1));
            }
        }
    }
    const float* ny = spectra.nyquist.data() + size_t(row) * 2;
    z[half] = cf(ny[0], ny[1]);
}

} // namespace vornak
