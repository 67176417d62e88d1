#include "TimeStretcher.h"

#include "PlaybackSource.h"

#include "platform/audio/LinearPCM.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavrel {

namespace {
using RubberBand::RubberBandStretcher;
// The engine and options the library's own real-time defaults use; no threads of its own, as
// it runs on the queue's callback thread.
constexpr RubberBandStretcher::Options kOptions = RubberBandStretcher::OptionProcessRealTime |
                                                  RubberBandStretcher::OptionEngineFaster |
                                                  RubberBandStretcher::OptionThreadingNever;
constexpr UInt32 kBlock = 1024;
} // namespace

TimeStretcher::TimeStretcher(const AudioStreamBasicDescription& format, UInt32 maxOutputFrames)
    : format_(format), channels_(std::max<UInt32>(format.mChannelsPerFrame, 1)), block_(kBlock) {
    stretcher_ = std::make_unique<RubberBandStretcher>(
        static_cast<std::size_t>(std::lround(format.mSampleRate)), channels_, kOptions, 1.0, 1.0);
    stretcher_->setMaxProcessSize(block_);
    // The library sizes its buffers and windows for each ratio the first time it meets it: met
    // here once, the ratios of playback find them made.
    for (double rate : {kMinRate, 0.75, 1.0, 1.25, 1.5, 2.0, kMaxRate})
        stretcher_->setTimeRatio(1.0 / rate);
    const std::size_t outFrames = std::max<UInt32>(maxOutputFrames, block_);
    raw_.assign(static_cast<std::size_t>(block_) * std::max<UInt32>(format.mBytesPerFrame, 1), 0);
    in_.assign(static_cast<std::size_t>(block_) * channels_, 0.0f);
    out_.assign(outFrames * channels_, 0.0f);
    for (UInt32 c = 0; c < channels_; ++c) {
        inPlanes_.push_back(in_.data() + static_cast<std::size_t>(c) * block_);
        outPlanes_.push_back(out_.data() + c * outFrames);
    }
    atPlanes_ = outPlanes_;
}

TimeStretcher::~TimeStretcher() = default;

void TimeStretcher::setRate(double rate) {
    rate_ = std::clamp(rate, kMinRate, kMaxRate);
    stretcher_->setTimeRatio(1.0 / rate_);
}

void TimeStretcher::begin(PlaybackSource& source, double rate) {
    stretcher_->reset();
    setRate(rate);
    finalSent_ = false;
    discard_ = stretcher_->getStartDelay();
    // The pad the library asks for comes from the memo itself, so nothing fades in.
    const auto pad = static_cast<SInt64>(stretcher_->getPreferredStartPad());
    const SInt64 start = source.memoFrame();
    for (SInt64 at = start - pad; at < start;) {
        const auto n = static_cast<UInt32>(std::min<SInt64>(block_, start - at));
        source.peek(at, n, raw_.data());
        feed(source, raw_.data(), n, false);
        at += n;
    }
    sourceIndex_ = static_cast<double>(source.index());
}

void TimeStretcher::feed(PlaybackSource& source, const std::uint8_t* raw, UInt32 frames,
                         bool final) {
    const AudioStreamBasicDescription& f = source.format();
    if (LinearPCM::isNativeInt16(f)) {
        const auto* s = reinterpret_cast<const std::int16_t*>(raw);
        for (UInt32 i = 0; i < frames; ++i)
            for (UInt32 c = 0; c < channels_; ++c)
                inPlanes_[c][i] =
                    s[static_cast<std::size_t>(i) * channels_ + c] * (1.0f / 32768.0f);
    } else {
        const UInt32 sample = LinearPCM::sampleBytes(f);
        for (UInt32 i = 0; i < frames; ++i)
            for (UInt32 c = 0; c < channels_; ++c)
                inPlanes_[c][i] = static_cast<float>(LinearPCM::read(
                    raw + (static_cast<std::size_t>(i) * channels_ + c) * sample, f));
    }
    stretcher_->process(inPlanes_.data(), frames, final);
}

void TimeStretcher::toFrames(float* const* planar, UInt32 frames, std::uint8_t* out) const {
    if (LinearPCM::isNativeInt16(format_)) {
        auto* d = reinterpret_cast<std::int16_t*>(out);
        for (UInt32 i = 0; i < frames; ++i)
            for (UInt32 c = 0; c < channels_; ++c) {
                const float v = std::nearbyint(planar[c][i] * 32768.0f);
                d[static_cast<std::size_t>(i) * channels_ + c] =
                    static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
            }
        return;
    }
    const UInt32 sample = LinearPCM::sampleBytes(format_);
    for (UInt32 i = 0; i < frames; ++i)
        for (UInt32 c = 0; c < channels_; ++c)
            LinearPCM::write(out + (static_cast<std::size_t>(i) * channels_ + c) * sample, format_,
                             planar[c][i]);
}

UInt32 TimeStretcher::render(PlaybackSource& source, void* out, UInt32 frames) {
    const std::size_t capacity = out_.size() / channels_;
    frames = static_cast<UInt32>(std::min<std::size_t>(frames, capacity));
    UInt32 got = 0;
    while (got < frames) {
        const int available = stretcher_->available();
        if (available < 0)
            break; // everything fed has come out
        if (available > 0) {
            if (discard_ > 0) {
                const std::size_t n = stretcher_->retrieve(
                    outPlanes_.data(), std::min({discard_, capacity, std::size_t(available)}));
                discard_ -= n;
                continue;
            }
            for (UInt32 c = 0; c < channels_; ++c)
                atPlanes_[c] = outPlanes_[c] + got;
            got += static_cast<UInt32>(stretcher_->retrieve(
                atPlanes_.data(), std::min<std::size_t>(available, frames - got)));
            continue;
        }
        if (finalSent_)
            break;
        const auto want = static_cast<UInt32>(
            std::clamp<std::size_t>(stretcher_->getSamplesRequired(), 1, block_));
        const UInt32 n = source.read(raw_.data(), want);
        finalSent_ = n < want;
        feed(source, raw_.data(), n, finalSent_);
    }
    toFrames(outPlanes_.data(), got, static_cast<std::uint8_t*>(out));
    sourceIndex_ += got * rate_;
    return got;
}

} // namespace tavrel
