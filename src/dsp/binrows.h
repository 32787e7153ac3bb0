#pragma once
// Spectra of real signals as the partitioned convolution keeps them. Only bins 0..n/2 of a real
// signal's n-point spectrum carry information. Bins 0..n/2-1 go in chunks of CHUNK bins, and a chunk
// holds, per channel, its CHUNK real parts and then its CHUNK imaginary parts, so that complex
// products need no shuffling. The Nyquist bin n/2, which is real, is kept apart.
//
// Many spectra of one size (the partitions of a response, the entries of an input ring) are
// stored chunk-major: chunk c of every row lies side by side, so a pass over all rows for one band
// of bins reads a single contiguous run, which the hardware prefetches without help.
//
// Contract: `setup` allocates (main thread, at activation); everything else is noexcept, allocates
// nothing and may run on the audio thread.

#include "dsp/fft.h"
#include "dsp/largevector.h"

#include <cstdint>
#include <vector>

namespace vornak {

inline constexpr int32_t CHUNK = 16; // bins per chunk

class BinRows {
public:
    int32_t rows = 0;
    int32_t chunks = 0;   // n / (2 CHUNK)
    int32_t channels = 1; // 1 for input spectra, 2 for a stereo response or its sums
    LargeVector<float> bins;    // [chunk][row][channel][re, im][CHUNK]
    std::vector<float> nyquist; // [row][channel]

    // Zeroed rows for transform size n (a multiple of 2 CHUNK).
    void setup(int32_t n, int32_t rows, int32_t channels);
    void swap(BinRows& other) noexcept;
    void clear() noexcept;

    int32_t chunkFloats() const noexcept { return 2 * CHUNK * channels; }
    float* at(int32_t chunk, int32_t row) noexcept { return bins.data() + offset(chunk, row); }
    const float* at(int32_t chunk, int32_t row) const noexcept { return bins.data() + offset(chunk, row); }

    // Row `row`, channel `channel` from bins 0..n/2 of an interleaved spectrum.
    void store(int32_t row, int32_t channel, const cf* spectrum) noexcept;
    // Bin k (0..n/2) of a row and channel.
    cf bin(int32_t row, int32_t channel, int32_t k) const noexcept;

private:
    size_t offset(int32_t chunk, int32_t row) const noexcept
    {
        return (size_t(chunk) * size_t(rows) + size_t(row)) * size_t(chunkFloats());
    }
};

// The n-point spectrum of left + i right from the half spectra of a stereo row (channel 0 left,
// channel 1 right): one complex inverse transform then yields both channels, left in the real part.
void packStereo(const BinRows& spectra, int32_t row, cf* z) noexcept;

} // namespace vornak
