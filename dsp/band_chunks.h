// The bands of both channels in chunks of frames, for the sources built for AVX (units of two
// frames) and AVX-512 (units of four); each includes this once. Only the recursions of the bands
// (the feedback of the three filters and the treble follower) have to go one frame after another;
// the rest of each band runs a unit of frames at a time:
//
// - the feed-forward part of a band's filter, over its input frames, before its recursion;
// - the band's mix of its input with what the recursion gave, after it; that is the next band's
//   input, whose feed-forward part follows in the same loop.
//
// Each band works one chunk behind the band before it, so that one loop runs the bass recursion on
// chunk k, the mid on chunk k - 1 and the treble on chunk k - 2: the three chains of dependent
// operations overlap there, next to the units that take the frames on. Every band still sees its
// samples in order, and every operation is the one of the band functions, lane for lane, so the
// results are exactly theirs.
//
// Everything here is internal to the source that includes it and instantiates no template of the
// standard library, so that no function built for one instruction set can stand in for another's.
#pragma once

#include "dsp/band_steps.h"

#if defined(KIV_BANDS_CHUNKS)

#include <cstring>
#include <utility>

KIV_LANE_TEMPLATES_BEGIN
namespace dsp {
namespace {

using namespace bandlanes;

constexpr int32_t kChunk = 32; // frames

// The frames of one unit, interleaved as [left j, right j, left j + 1, right j + 1, ...]: two frames
// in four lanes of doubles (floats in a __m128), or four frames in eight (floats in a __m256).
template <typename D> struct Unit;

template <> struct Unit<__m256d> {
    static constexpr int32_t kFrames = 2;
    using F = __m128;
    // From the channels' buffers, m of the frames (the rest 0).
    static KIV_LANES F load(const float* l, const float* r, int32_t m) {
        if (m < 2) return _mm_unpacklo_ps(_mm_load_ss(l), _mm_load_ss(r));
        return _mm_unpacklo_ps(loadTwo(l), loadTwo(r));
    }
    static KIV_LANES void store(F v, float* l, float* r, int32_t m) {
        if (m < 2) {
            _mm_store_ss(l, v);
            _mm_store_ss(r, _mm_shuffle_ps(v, v, 1));
            return;
        }
        const __m128 split = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 2, 0)); // l j, l j+1, r j, r j+1
        storeTwo(l, split);
        storeTwo(r, _mm_movehl_ps(split, split));
    }
    // Two floats, at any alignment of a float.
    static KIV_LANES __m128 loadTwo(const float* p) {
        double d;
        std::memcpy(&d, p, sizeof d);
        return _mm_castpd_ps(_mm_set_sd(d));
    }
    static KIV_LANES void storeTwo(float* p, __m128 v) {
        const double d = _mm_cvtsd_f64(_mm_castps_pd(v));
        std::memcpy(p, &d, sizeof d);
    }
    static KIV_LANES F loadF(const float* p) { return _mm_loadu_ps(p); }
    static KIV_LANES void storeF(float* p, F v) { _mm_storeu_ps(p, v); }
    static KIV_LANES __m256d loadD(const double* p) { return _mm256_loadu_pd(p); }
    static KIV_LANES void storeD(double* p, __m256d v) { _mm256_storeu_pd(p, v); }
    // The frames of the unit from the frames' parts, each in the low lanes of its own vector.
    static KIV_LANES __m256d gather(const __m128d* p) { return _mm256_set_m128d(p[1], p[0]); }
    static KIV_LANES F gather(const __m128* p) { return _mm_movelh_ps(p[0], p[1]); }
    // The frames one before those of x, and two before, from prev, which ends with the two frames
    // before x.
    static KIV_LANES __m256d oneBefore(__m256d prev, __m256d x) {
        return _mm256_permute2f128_pd(prev, x, 0x21);
    }
    static KIV_LANES __m256d twoBefore(__m256d prev, __m256d) { return prev; }
    // What prev becomes past the first m frames of x.
    static KIV_LANES __m256d past(__m256d prev, __m256d x, int32_t m) {
        return m < 2 ? oneBefore(prev, x) : x;
    }
    static KIV_LANES __m256d history(const float* x2, const float* x1) {
        return _mm256_set_pd(x1[1], x1[0], x2[1], x2[0]);
    }
    static KIV_LANES void lastTwo(__m256d prev, double out[4]) { _mm256_storeu_pd(out, prev); }
};

#if defined(KIV_BANDS_EIGHT_LANES)
template <> struct Unit<__m512d> {
    static constexpr int32_t kFrames = 4;
    using F = __m256;
    static KIV_LANES F load(const float* l, const float* r, int32_t m) {
        __m128 lv, rv;
        if (m == 4) {
            lv = _mm_loadu_ps(l);
            rv = _mm_loadu_ps(r);
        } else {
            float tl[4] = {0.0f, 0.0f, 0.0f, 0.0f}, tr[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int32_t i = 0; i < m; ++i) {
                tl[i] = l[i];
                tr[i] = r[i];
            }
            lv = _mm_loadu_ps(tl);
            rv = _mm_loadu_ps(tr);
        }
        return _mm256_set_m128(_mm_unpackhi_ps(lv, rv), _mm_unpacklo_ps(lv, rv));
    }
    static KIV_LANES void store(F v, float* l, float* r, int32_t m) {
        // l j .. l j+3, r j .. r j+3
        const __m256 split = _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
        if (m == 4) {
            _mm_storeu_ps(l, _mm256_castps256_ps128(split));
            _mm_storeu_ps(r, _mm256_extractf128_ps(split, 1));
            return;
        }
        float t[8];
        _mm256_storeu_ps(t, split);
        for (int32_t i = 0; i < m; ++i) {
            l[i] = t[i];
            r[i] = t[4 + i];
        }
    }
    static KIV_LANES F loadF(const float* p) { return _mm256_loadu_ps(p); }
    static KIV_LANES void storeF(float* p, F v) { _mm256_storeu_ps(p, v); }
    static KIV_LANES __m512d loadD(const double* p) { return _mm512_loadu_pd(p); }
    static KIV_LANES void storeD(double* p, __m512d v) { _mm512_storeu_pd(p, v); }
    static KIV_LANES __m512d gather(const __m128d* p) {
        return _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_set_m128d(p[1], p[0])),
                                  _mm256_set_m128d(p[3], p[2]), 1);
    }
    static KIV_LANES F gather(const __m128* p) {
        return _mm256_set_m128(_mm_movelh_ps(p[2], p[3]), _mm_movelh_ps(p[0], p[1]));
    }
    // prev ends (lanes 4 to 7) with the two frames before x.
    static KIV_LANES __m512d oneBefore(__m512d prev, __m512d x) {
        return _mm512_castsi512_pd(_mm512_alignr_epi64(_mm512_castpd_si512(x), _mm512_castpd_si512(prev), 6));
    }
    static KIV_LANES __m512d twoBefore(__m512d prev, __m512d x) {
        return _mm512_castsi512_pd(_mm512_alignr_epi64(_mm512_castpd_si512(x), _mm512_castpd_si512(prev), 4));
    }
    static KIV_LANES __m512d past(__m512d prev, __m512d x, int32_t m) {
        const __m512i p = _mm512_castpd_si512(prev), v = _mm512_castpd_si512(x);
        switch (m) {
        case 1:
            return _mm512_castsi512_pd(_mm512_alignr_epi64(v, p, 2));
        case 2:
            return _mm512_castsi512_pd(_mm512_alignr_epi64(v, p, 4));
        case 3:
            return _mm512_castsi512_pd(_mm512_alignr_epi64(v, p, 6));
        default:
            return x;
        }
    }
    static KIV_LANES __m512d history(const float* x2, const float* x1) {
        return _mm512_set_pd(x1[1], x1[0], x2[1], x2[0], 0.0, 0.0, 0.0, 0.0);
    }
    static KIV_LANES void lastTwo(__m512d prev, double out[4]) {
        _mm256_storeu_pd(out, _mm512_extractf64x4_pd(prev, 1));
    }
};
#endif

// The frames before the ones in hand, as doubles: prev ends with [x2 left, x2 right, x1 left,
// x1 right] for the first of them.
template <typename D> struct FramesBefore {
    D prev;
    template <typename Filter> FramesBefore(const Filter& l, const Filter& r) {
        const float x2[2] = {l.x2, r.x2}, x1[2] = {l.x1, r.x1};
        prev = Unit<D>::history(x2, x1);
    }
    KIV_LANES D oneBefore(D x) const { return Unit<D>::oneBefore(prev, x); }
    KIV_LANES D twoBefore(D x) const { return Unit<D>::twoBefore(prev, x); }
    // Moves on past the first m frames of x.
    KIV_LANES void pass(D x, int32_t m) { prev = Unit<D>::past(prev, x, m); }
    template <typename Filter> void save(Filter& l, Filter& r) const {
        double v[4];
        Unit<D>::lastTwo(prev, v);
        l.x2 = static_cast<float>(v[0]);
        r.x2 = static_cast<float>(v[1]);
        l.x1 = static_cast<float>(v[2]);
        r.x1 = static_cast<float>(v[3]);
    }
};

// What passes from one stage to the next for one chunk, frames interleaved (index 2 j + channel).
struct Scratch {
    float bassIn[2 * kChunk], midIn[2 * kChunk], trebleIn[2 * kChunk];
    double bassFeed[2 * kChunk], midFeed[2 * kChunk], trebleFeed[2 * kChunk];
};

// How many frames of chunk k each stage of a pass has: the input (chunk k + 1), the bass band (k),
// the mid band (k - 1) and the treble band with the output (k - 2); 0 for a chunk outside the block.
struct Frames {
    int32_t input, bass, mid, treble;
    bool full() const { return input == kChunk && treble == kChunk; }
    int32_t most() const {
        const int32_t a = input > bass ? input : bass, b = mid > treble ? mid : treble;
        return a > b ? a : b;
    }
};

template <typename D, int Set> class Chunks {
    using S = BandSet<Set>;
    using U = Unit<D>;
    using F = FloatsOf<D>;
    static constexpr int32_t kUnit = U::kFrames;
    // The coefficients and histories of the bands, copied into a local for each pass: the stores to
    // the scratch could otherwise reach them, and every history would go through memory from one
    // frame to the next.
    struct Lanes {
        BodyMix<D> body;
        HighPassFeed<D> bassFeed;
        FramesBefore<D> bassBefore;
        BassRecursion bassRecursion;
        BassMix<D, S::bassShaped> bassMix;
        NotchFeed<D> midFeed;
        FramesBefore<D> midBefore;
        MidRecursion midRecursion;
        MidMix<D> midMix;
        HighPassFeed<D> trebleFeed;
        FramesBefore<D> trebleBefore;
        TrebleRecursion trebleRecursion;
        Follower follower;
        TrebleMix<D, S::trebleTracking> trebleMix;
    };

  public:
    Chunks(const BandSettings& b, ChannelBands& left, ChannelBands& right, const StereoBlock& block)
        : left_(left), right_(right), bufferL_(block.left), bufferR_(block.right),
          sourceL_(block.sourceL ? block.sourceL : block.left),
          sourceR_(block.sourceR ? block.sourceR : block.right), clean_(block.sourceL != nullptr),
          count_(block.count), chunks_((block.count + kChunk - 1) / kChunk),
          lanes_{BodyMix<D>(b.bodyAmount),
                 HighPassFeed<D>(left.bass, right.bass),
                 FramesBefore<D>(left.bass, right.bass),
                 BassRecursion(left.bass, right.bass),
                 BassMix<D, S::bassShaped>(b.bassAmount),
                 NotchFeed<D>(left.mid, right.mid),
                 FramesBefore<D>(left.mid, right.mid),
                 MidRecursion(left.mid, right.mid),
                 MidMix<D>(b.midAmount),
                 HighPassFeed<D>(left.treble, right.treble),
                 FramesBefore<D>(left.treble, right.treble),
                 TrebleRecursion(left.treble, right.treble, b.flushThreshold),
                 Follower(left.follow, right.follow),
                 TrebleMix<D, S::trebleTracking>(b.hiBoost, b.trebleMix, b.flushThreshold)} {}

    void run() {
        Scratch s;
        // The lanes past the end of a block that ends inside a unit compute from these, never from
        // whatever the stack held.
        std::memset(&s, 0, sizeof s);
        // The first chunk's input; then each pass takes every stage one chunk further.
        {
            const Frames first{frames(0), 0, 0, 0};
            Lanes w = lanes_;
            for (int32_t j = 0; j < first.input; j += kUnit)
                inputUnit<true>(w, s, j, first, sourceL_, sourceR_);
            lanes_ = w;
        }
        for (int32_t k = 0; k < chunks_ + 2; ++k) {
            const Frames n{frames(k + 1), frames(k), frames(k - 1), frames(k - 2)};
            if (n.full())
                pass<false>(s, k, n);
            else
                pass<true>(s, k, n);
        }
        if constexpr (S::bass) {
            lanes_.bassBefore.save(left_.bass, right_.bass);
            saveOutputs(lanes_.bassRecursion.y, left_.bass, right_.bass);
        }
        if constexpr (S::mid) {
            lanes_.midBefore.save(left_.mid, right_.mid);
            saveOutputs(lanes_.midRecursion.y, left_.mid, right_.mid);
        }
        if constexpr (S::treble) {
            lanes_.trebleBefore.save(left_.treble, right_.treble);
            saveOutputs(lanes_.trebleRecursion.y, left_.treble, right_.treble);
            if constexpr (S::trebleTracking) lanes_.follower.save(left_.follow, right_.follow);
        }
    }

  private:
    int32_t frames(int32_t k) const {
        if (k < 0 || k >= chunks_) return 0;
        const int32_t left = count_ - k * kChunk;
        return left < kChunk ? left : kChunk;
    }

    // One pass: a unit of frames at a time, the recursions of the three bands, then the mixes and the
    // feed-forward parts that take those frames on: treble to the output, mid to the treble, bass to
    // the mid, and the next chunk's input through the body to the bass. A stage reads its frames of
    // the scratch before the stage behind it writes the same places with the next chunk's. Checked:
    // the stages' chunks may be shorter than a chunk or outside the block.
    template <bool Checked> void pass(Scratch& s, int32_t k, const Frames& n) {
        float* outL = n.treble > 0 ? bufferL_ + (k - 2) * kChunk : bufferL_;
        float* outR = n.treble > 0 ? bufferR_ + (k - 2) * kChunk : bufferR_;
        const float* inL = n.input > 0 ? sourceL_ + (k + 1) * kChunk : sourceL_;
        const float* inR = n.input > 0 ? sourceR_ + (k + 1) * kChunk : sourceR_;
        const int32_t end = Checked ? n.most() : kChunk;
        Lanes w = lanes_;
        // The recursions run one unit ahead of the units that take their results on: in the
        // processor's window the chains of the next frames then come before the work that does not
        // wait for them, and take the arithmetic units first.
        Recursed now = recurse<Checked>(w, s, 0, n);
        for (int32_t j = 0; j < end; j += kUnit) {
            const Recursed ahead = j + kUnit < end ? recurse<Checked>(w, s, j + kUnit, n) : Recursed();
            if (!Checked || j < n.treble)
                trebleUnit<Checked>(w, s, j, n, now.trebleHigh, now.follow, outL, outR);
            if (!Checked || j < n.mid)
                mixUnit<S::mid, S::treble>(w.midMix, now.notch, s.midIn + 2 * j, s.trebleIn + 2 * j,
                                           w.trebleFeed, w.trebleBefore, s.trebleFeed + 2 * j,
                                           inUnit(Checked, j, n.mid));
            if (!Checked || j < n.bass)
                mixUnit<S::bass, S::mid>(w.bassMix, now.bassHigh, s.bassIn + 2 * j, s.midIn + 2 * j,
                                         w.midFeed, w.midBefore, s.midFeed + 2 * j,
                                         inUnit(Checked, j, n.bass));
            if (!Checked || j < n.input) inputUnit<Checked>(w, s, j, n, inL, inR);
            now = ahead;
        }
        lanes_ = w;
    }

    // What the recursions give for the frames of a unit: the bass band's high part, the notch output,
    // the treble band's high part and the follower's output.
    struct Recursed {
        D bassHigh, notch;
        F trebleHigh, follow;
        // (Written out: a constructor the compiler supplies is not built for the wide instructions.)
        Recursed() : bassHigh(splat<D>(0.0)), notch(splat<D>(0.0)), trebleHigh(zeroF()), follow(zeroF()) {}
        static KIV_LANES F zeroF() { return narrow(splat<D>(0.0)); }
    };

    // The recursions of the unit's frames from frame j on, in order.
    template <bool Checked>
    KIV_LANES Recursed recurse(Lanes& w, const Scratch& s, int32_t j, const Frames& n) {
        __m128d bassHigh[kUnit], notch[kUnit];
        __m128 trebleHigh[kUnit], follow[kUnit];
#pragma GCC unroll 4
        for (int32_t f = 0; f < kUnit; ++f) {
            bassHigh[f] = notch[f] = _mm_setzero_pd();
            trebleHigh[f] = follow[f] = _mm_setzero_ps();
            const int32_t at = j + f;
            if (S::bass && (!Checked || at < n.bass))
                bassHigh[f] = w.bassRecursion.step(_mm_loadu_pd(s.bassFeed + 2 * at));
            if (S::mid && (!Checked || at < n.mid))
                notch[f] = w.midRecursion.step(_mm_loadu_pd(s.midFeed + 2 * at));
            if (S::treble && (!Checked || at < n.treble)) {
                trebleHigh[f] = w.trebleRecursion.step(_mm_loadu_pd(s.trebleFeed + 2 * at));
                if constexpr (S::trebleTracking) follow[f] = w.follower.step(limitUnitF(trebleHigh[f]));
            }
        }
        Recursed r;
        r.bassHigh = U::gather(bassHigh);
        r.notch = U::gather(notch);
        r.trebleHigh = U::gather(trebleHigh);
        r.follow = U::gather(follow);
        return r;
    }

    // How many of the unit's frames from frame j on are frames of a stage's chunk of n.
    static KIV_LANES int32_t inUnit(bool checked, int32_t j, int32_t n) {
        return !checked || n - j >= kUnit ? kUnit : n - j;
    }

    // The unit's frames of the input through the body band, to the bass band's input and
    // feed-forward part.
    template <bool Checked>
    KIV_LANES void inputUnit(Lanes& w, Scratch& s, int32_t j, const Frames& n, const float* l,
                             const float* r) {
        const int32_t m = inUnit(Checked, j, n.input);
        F in = U::load(l + j, r + j, m);
        if (clean_) in = cleanF(in);
        if constexpr (S::body) in = w.body.apply(in);
        U::storeF(s.bassIn + 2 * j, in);
        if constexpr (S::bass) feedForward(w.bassFeed, w.bassBefore, in, s.bassFeed + 2 * j, m);
    }

    // A band's mix of the unit's frames (On: the band is at work) from its input at in with what its
    // recursion gave, to the next band's input at out and (NextOn) that band's feed-forward part;
    // m of the frames are frames of the band's chunk.
    template <bool On, bool NextOn, typename Mix, typename Feed>
    static KIV_LANES void mixUnit(const Mix& mix, D recursed, const float* in, float* out, const Feed& feed,
                                  FramesBefore<D>& before, double* feedTo, int32_t m) {
        F v = U::loadF(in);
        if constexpr (On) v = mix.apply(wide<D>(v), recursed);
        U::storeF(out, v);
        if constexpr (NextOn) feedForward(feed, before, v, feedTo, m);
    }

    // The feed-forward part of a band's filter over the first m frames of its input in, to the
    // scratch at to.
    template <typename Feed>
    static KIV_LANES void feedForward(const Feed& feed, FramesBefore<D>& before, F in, double* to,
                                      int32_t m) {
        const D x = wide<D>(in);
        U::storeD(to, feed.apply(x, before.oneBefore(x), before.twoBefore(x)));
        before.pass(x, m);
    }

    // The treble band's mix, to the buffers.
    template <bool Checked>
    KIV_LANES void trebleUnit(Lanes& w, Scratch& s, int32_t j, const Frames& n, F high, F follow, float* l,
                              float* r) {
        F out = U::loadF(s.trebleIn + 2 * j);
        if constexpr (S::treble) out = w.trebleMix.apply(out, high, follow);
        U::store(out, l + j, r + j, inUnit(Checked, j, n.treble));
    }

    ChannelBands& left_;
    ChannelBands& right_;
    float* bufferL_;
    float* bufferR_;
    // Where the input comes from: the buffers, or the host's inputs, cleaned on the way in.
    const float* sourceL_;
    const float* sourceR_;
    bool clean_;
    int32_t count_, chunks_;
    Lanes lanes_;
};

template <typename D, int Set>
void chunksRun(const BandSettings& b, ChannelBands& left, ChannelBands& right, const StereoBlock& block) {
    Chunks<D, Set>(b, left, right, block).run();
}

using ChunksRun = void (*)(const BandSettings&, ChannelBands&, ChannelBands&, const StereoBlock&);

template <typename D, typename Sets> struct ChunksRuns;
template <typename D, int... Sets> struct ChunksRuns<D, std::integer_sequence<int, Sets...>> {
    static constexpr ChunksRun runs[sizeof...(Sets)] = {&chunksRun<D, Sets>...};
};

// The bands of both channels in chunks, with units of the lanes of D.
template <typename D>
void runChunks(const BandSettings& b, ChannelBands& left, ChannelBands& right, const StereoBlock& block) {
    if (block.count <= 0) return;
    ChunksRuns<D, std::make_integer_sequence<int, kBandSets>>::runs[bandSetOf(b)](b, left, right, block);
}

} // namespace
} // namespace dsp

KIV_LANE_TEMPLATES_END

#endif
