#include "dsp/binrows.h"

#include <algorithm>

#include <xmmintrin.h>

namespace vornak {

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
            const __m128 a = _mm_loadu_ps(s + 2 * i), b = _mm_loadu_ps(s + 2 * i + 4);
            _mm_storeu_ps(re + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_storeu_ps(im + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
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
            const __m128 lr = _mm_loadu_ps(chunk + i), li = _mm_loadu_ps(chunk + CHUNK + i);
            const __m128 rr = _mm_loadu_ps(chunk + 2 * CHUNK + i), ri = _mm_loadu_ps(chunk + 3 * CHUNK + i);
            const __m128 zr = _mm_sub_ps(lr, ri), zi = _mm_add_ps(li, rr);
            _mm_storeu_ps(out + 2 * k, _mm_unpacklo_ps(zr, zi));
            _mm_storeu_ps(out + 2 * k + 4, _mm_unpackhi_ps(zr, zi));
            // Bins n - k - 3 .. n - k get the mirrors of k + 3 .. k; for k = 0, bin n does not
            // exist and bin 0 is written above.
            const __m128 mr = _mm_shuffle_ps(_mm_add_ps(lr, ri), _mm_add_ps(lr, ri), _MM_SHUFFLE(0, 1, 2, 3));
            const __m128 mi = _mm_shuffle_ps(_mm_sub_ps(rr, li), _mm_sub_ps(rr, li), _MM_SHUFFLE(0, 1, 2, 3));
            const __m128 m01 = _mm_unpacklo_ps(mr, mi), m23 = _mm_unpackhi_ps(mr, mi);
            if (k != 0) {
                _mm_storeu_ps(out + 2 * (n - k - 3), m01);
                _mm_storeu_ps(out + 2 * (n - k - 1), m23);
            } else {
                _mm_storeu_ps(out + 2 * (n - 3), m01);
                _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * (n - 1)), m23);
            }
        }
    }
    const float* ny = spectra.nyquist.data() + size_t(row) * 2;
    z[half] = cf(ny[0], ny[1]);
}

} // namespace vornak
