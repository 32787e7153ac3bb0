/*
 * Stores half spectra of real signals in chunks, with CHUNK real parts followed by CHUNK imaginary
 * parts for each channel, and keeps the real value of bin n/2 apart in nyquist. setup fixes the
 * layout that store, bin and packStereo index by. packStereo joins the two channels of a row into
 * one complex spectrum, so a single inverse transform yields left as its real and right as its
 * imaginary part.
 */
#include "dsp/spectra.h"

#include <algorithm>

namespace vornak {

void SpectrumRows::setup(int32_t n, int32_t rowCount, int32_t channelCount)
{
    rows = rowCount;
    // n has to be a multiple of 2 * CHUNK, so that whole chunks cover bins 0 to n/2 - 1.
    chunks = n / (2 * CHUNK);
    channels = channelCount;
    bins.assign(size_t(chunks) * size_t(rows) * size_t(chunkFloats()), 0.0f);
    nyquist.assign(size_t(rows) * size_t(channels), 0.0f);
}

void SpectrumRows::swap(SpectrumRows& other) noexcept
{
    std::swap(rows, other.rows);
    std::swap(chunks, other.chunks);
    std::swap(channels, other.channels);
    bins.swap(other.bins);
    nyquist.swap(other.nyquist);
}

void SpectrumRows::clear() noexcept
{
    std::fill(bins.begin(), bins.end(), 0.0f);
    std::fill(nyquist.begin(), nyquist.end(), 0.0f);
}

void SpectrumRows::store(int32_t row, int32_t channel, const cf* spectrum) noexcept
{
    for (int32_t c = 0; c < chunks; ++c) {
        float* re = at(c, row) + 2 * CHUNK * channel;
        float* im = re + CHUNK;
        const cf* s = spectrum + CHUNK * c;
        for (int32_t i = 0; i < CHUNK; ++i) {
            re[i] = s[i].real();
            im[i] = s[i].imag();
        }
    }
    // The imaginary part is dropped, as it is zero at this bin for a real signal.
    nyquist[size_t(row) * size_t(channels) + size_t(channel)] = spectrum[CHUNK * chunks].real();
}

cf SpectrumRows::bin(int32_t row, int32_t channel, int32_t k) const noexcept
{
    if (k == CHUNK * chunks) return cf(nyquist[size_t(row) * size_t(channels) + size_t(channel)], 0.0f);
    const float* re = at(k / CHUNK, row) + 2 * CHUNK * channel;
    return cf(re[k % CHUNK], re[CHUNK + k % CHUNK]);
}

// With L and R the spectra of real signals, Z = L + iR has Z[k] = L[k] + i R[k] and, from the
// conjugate symmetry of L and R, Z[n - k] = conj(L[k]) + i conj(R[k]).
void packStereo(const SpectrumRows& spectra, int32_t row, const int32_t* order, cf* z) noexcept
{
    const int32_t half = CHUNK * spectra.chunks;
    const int32_t n = 2 * half;
    for (int32_t c = 0; c < spectra.chunks; ++c) {
        const float* lr = spectra.at(c, row);
        const float* li = lr + CHUNK;
        const float* rr = li + CHUNK;
        const float* ri = rr + CHUNK;
        for (int32_t i = 0; i < CHUNK; ++i) {
            const int32_t k = CHUNK * c + i;
            // L[k] = 1 + 2i and R[k] = 3 + 4i give Z[k] = -3 + 5i and Z[n - k] = 5 + i.
            z[order[k]] = cf(lr[i] - ri[i], li[i] + rr[i]);
            // Bin 0 is its own partner; n - 0 would index past the n entries.
            if (k != 0) z[order[n - k]] = cf(lr[i] + ri[i], rr[i] - li[i]);
        }
    }
    // The factor 2 presumes rows set up with two channels.
    const float* ny = spectra.nyquist.data() + size_t(row) * 2;
    z[order[half]] = cf(ny[0], ny[1]);
}

} // namespace vornak
