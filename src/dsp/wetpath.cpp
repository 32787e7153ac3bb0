#include "dsp/headkernel.h"
#include "dsp/reverb.h"
#include "plate/plate.h"

#include <algorithm>
#include <cmath>

namespace vornak {

static_assert(Reverb::DIRECT == HEAD_TAPS && Reverb::MID == HEAD_RUN_MAX && Reverb::HEAD % Reverb::MID == 0);
// Each level's partitions begin where the one before ends: the middle ones at the direct taps' end,
// the short ones at the middle ones', the long ones at the short ones'.
static_assert(Reverb::MID == Reverb::DIRECT && Reverb::MID_FFT == 2 * Reverb::MID);
static_assert(Reverb::DIRECT + Reverb::MID * Reverb::MID_PARTS == Reverb::HEAD);
static_assert(Reverb::HEAD * (1 + Reverb::SMALL_PARTS) == 2 * Reverb::LONG);

float Reverb::preDelayed(double x, int32_t k, double f) noexcept
{
    const int32_t size = int32_t(preDelayLine.size());
    preDelayLine[size_t(preDelayWrite)] = float(x);
    int32_t i0 = preDelayWrite - k;
    if (i0 < 0) i0 += size;
    int32_t i1 = i0 - 1;
    if (i1 < 0) i1 += size;
    const auto u = float(double(preDelayLine[size_t(i0)]) * (1.0 - f) + double(preDelayLine[size_t(i1)]) * f);
    if (++preDelayWrite == size) preDelayWrite = 0;
    return u;
}

void Reverb::preDelayChunk(const double* x, int32_t n) noexcept
{
    const double limit = double(preDelayLine.size() - 3);
    // The glide stops moving once its remaining step rounds away (short of the target, as a
    // rule); from then on every sample of the chunk is read at the same delay, and the chunk is
    // spared the glide's chain of dependent operations.
    const bool gliding = preDelayNow + (preDelayTarget - preDelayNow) * preDelayStep != preDelayNow;
    if (!gliding) {
        const double d = std::min(preDelayNow, limit);
        const auto k = int32_t(d);
        settledDelay(x, n, k, d - k);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        preDelayNow += (preDelayTarget - preDelayNow) * preDelayStep;
        const double d = std::min(preDelayNow, limit);
        const auto k = int32_t(d);
        chunkDelayed[size_t(i)] = preDelayed(x[i], k, d - k);
    }
}

void Reverb::settledDelay(const double* x, int32_t n, int32_t k, double f) noexcept
{
    const int32_t size = int32_t(preDelayLine.size());
    float* line = preDelayLine.data();
    if (k + 1 + n > size) {
        // The chunk's writes would reach places it still has to read from as they were: sample by
        // sample, a whole number of samples read as it was stored (see below).
        for (int32_t i = 0; i < n; ++i) {
            int32_t stored = preDelayWrite - k;
            if (stored < 0) stored += size;
            const float u = preDelayed(x[i], k, f);
            chunkDelayed[size_t(i)] = f == 0.0 ? line[stored] : u;
        }
        return;
    }
    int32_t read = preDelayWrite - k;
    if (read < 0) read += size;
    // All the writes, then all the reads, each as whole runs of the ring: a read k or k + 1 places
    // behind its write sees what sample by sample it would, since the writes cover no place the
    // chunk reads from as it was.
    for (int32_t done = 0; done < n;) {
        const int32_t run = std::min(n - done, size - preDelayWrite);
        float* __restrict to = line + preDelayWrite;
        const double* __restrict from = x + done;
        for (int32_t i = 0; i < run; ++i) to[i] = float(from[i]);
        done += run;
        preDelayWrite += run;
        if (preDelayWrite == size) preDelayWrite = 0;
    }
    if (f == 0.0) {
        // A whole number of samples (no pre-delay, above all): the sample k back, as it was
        // stored, which is what the interpolation gives with a fraction of 0.
        for (int32_t done = 0; done < n;) {
            const int32_t run = std::min(n - done, size - read);
            std::copy_n(line + read, run, chunkDelayed.data() + done);
            done += run;
            read += run;
            if (read == size) read = 0;
        }
        return;
    }
    for (int32_t done = 0; done < n;) {
        if (read == 0) {
            // The sample before the ring's first is its last.
            chunkDelayed[size_t(done++)] = float(double(line[0]) * (1.0 - f) + double(line[size - 1]) * f);
            read = 1;
            continue;
        }
        const int32_t run = std::min(n - done, size - read);
        const float* __restrict from = line + read;
        float* __restrict to = chunkDelayed.data() + done;
        for (int32_t i = 0; i < run; ++i) to[i] = float(double(from[i]) * (1.0 - f) + double(from[i - 1]) * f);
        done += run;
        read += run;
        if (read == size) read = 0;
    }
}

void Reverb::wetStep(double x, double& left, double& right) noexcept
{
    wetChunk(&x, 1, &left, &right);
}

void Reverb::wetRun(const double* x, int32_t n, double* left, double* right) noexcept
{
    for (int32_t done = 0; done < n;) {
        const int32_t chunk = std::min(n - done, MID - smallPos % MID);
        wetChunk(x + done, chunk, left + done, right + done);
        done += chunk;
    }
}

void Reverb::wetChunk(const double* x, int32_t n, double* left, double* right) noexcept
{
    preDelayChunk(x, n);

    // How many leading samples of the chunk each slot takes part in. The other slot takes part
    // from its install until its fade has ended; a fade that ends inside the chunk leaves the old
    // slot out of the samples after it. A fade only begins on a chunk's last sample, after the
    // samples have been convolved.
    const int32_t other = 1 - current;
    int32_t taking[2];
    taking[current] = slots[size_t(current)] ? n : 0;
    if (fading && taking[current] != 0) taking[current] = std::min(n, std::max(1, fadeLength - fadePos));
    taking[other] = (fading || fadeCountdown != 0) && slots[size_t(other)] ? n : 0;
    convolveChunk(n, taking);

    std::copy_n(chunkDelayed.data(), n, smallIn.data() + HEAD + smallPos);
    std::copy_n(chunkDelayed.data(), n, bigIn.data() + LONG + HEAD * subBlock + smallPos);
    smallPos += n;
    if (smallPos % MID != 0) {
        fadeAndCut(0, n, left, right);
    } else {
        // The block steps belong to the last sample, after the fade of the ones before it.
        fadeAndCut(0, n - 1, left, right);
        const bool part[2] = {taking[0] == n, taking[1] == n};
        midStep(part);
        if (smallPos == HEAD) {
            smallPos = 0;
            blockStep(part);
            // A fade begins on the sample that completes the second long block after the install, so
            // every part of the new slot's output comes from complete history from the next one on.
            if (fadeCountdown != 0 && subBlock == 0 && --fadeCountdown == 0) fading = true;
        }
        fadeAndCut(n - 1, n, left, right);
    }
}

// The convolution of the chunk in chunkWet for the leading samples each slot takes part in, zeros
// after them: the direct head plus the running middle-, short- and long-partition outputs.
void Reverb::convolveChunk(int32_t n, const int32_t* taking) noexcept
{
    const int32_t grain = (n + HEAD_GRAIN - 1) / HEAD_GRAIN * HEAD_GRAIN;
    if (DIRECT - 1 + headPos + grain > int32_t(headLine.size())) {
        std::copy_n(headLine.data() + headPos, DIRECT - 1, headLine.data());
        headPos = 0;
    }
    float* line = headLine.data() + DIRECT - 1 + headPos;
    std::copy_n(chunkDelayed.data(), n, line);
    headPos += n;

    const size_t midAt = size_t(smallPos % MID);
    const size_t smallAt = size_t(smallPos);
    const size_t bigAt = size_t(HEAD * subBlock + smallPos);
    for (size_t k = 0; k < 2; ++k) {
        const int32_t count = taking[k];
        auto& wet = chunkWet[k];
        if (count != 0) {
            const PartitionSet& set = slots[k]->partitions;
            headRun(line, count, set.headLeft.data(), set.headRight.data(), wet[0].data(), wet[1].data());
            for (size_t c = 0; c < 2; ++c) {
                const float* mid = midOut[k][c].data() + midAt;
                const float* small = smallOut[k][c].data() + smallAt;
                const float* big = bigOut[k][c].data() + bigAt;
                float* y = wet[c].data();
                for (int32_t i = 0; i < count; ++i) y[i] = ((y[i] + mid[i]) + small[i]) + big[i];
            }
        }
        for (auto& y : wet) std::fill(y.data() + count, y.data() + n, 0.0f);
    }
}

namespace {

// 0.5 - 0.5 cos(pi f) for 0 <= f < 1, as 0.5 + 0.5 sin(s) with s = pi f - pi / 2 from sin's series
// to the 19th power, within 3e-16 on the half circle: no call into the maths library, so that a
// fade's loop vectorises.
double raisedCosine(double f) noexcept
{
    const double s = PI * f - 0.5 * PI;
    const double z = s * s;
    double series = -1.0 / 121645100408832000.0;
    for (const double c : {1.0 / 355687428096000.0, -1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0,
                           1.0 / 362880.0, -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0, 1.0})
        series = series * z + c;
    return 0.5 + 0.5 * (s * series);
}

} // namespace

// Samples from..to-1 of the chunk: the playing slot's output or the fade between both, then the
// bass cut.
void Reverb::fadeAndCut(int32_t from, int32_t to, double* left, double* right) noexcept
{
    while (from < to) {
        const auto& wet = chunkWet[size_t(current)];
        CutInput in{{wet[0].data() + from, wet[1].data() + from}};
        int32_t end = to;
        if (fading) {
            end = std::min(to, from + fadeLength - fadePos);
            const auto& incoming = chunkWet[size_t(1 - current)];
            for (int32_t i = from; i < end; ++i)
                fadeShare[size_t(i)] = raisedCosine(double(fadePos + i - from) / fadeLength);
            in.incoming[0] = incoming[0].data() + from;
            in.incoming[1] = incoming[1].data() + from;
            in.share = fadeShare.data() + from;
        }
        cutBass(bass, bassCoef, in, end - from, left + from, right + from);
        if (fading && (fadePos += end - from) >= fadeLength) {
            fading = false;
            // Never the last holder: the worker keeps every response it handed over until the
            // engine is seen to have let go of it.
            slots[size_t(current)].reset();
            current = 1 - current;
            playingDecay = incomingDecay;
        }
        from = end;
    }
}

} // namespace vornak
