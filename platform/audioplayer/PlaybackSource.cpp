#include "PlaybackSource.h"

#include "platform/audio/LinearPCM.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavrel {

void PlaybackSource::open(AudioFileID file, const AudioStreamBasicDescription& format,
                          SInt64 frameCount, UInt32 maxFrames) {
    file_ = file;
    format_ = format;
    bytesPerFrame_ = std::max<UInt32>(format.mBytesPerFrame, 1);
    frameCount_ = frameCount;
    crossfadeFrames_ = std::max<UInt32>(
        1, static_cast<UInt32>(std::lround(kCrossfadeSeconds * format.mSampleRate)));
    pending_.assign(static_cast<std::size_t>(crossfadeFrames_) * bytesPerFrame_, 0);
    scratch_.assign(
        static_cast<std::size_t>(std::max(maxFrames, crossfadeFrames_)) * bytesPerFrame_, 0);
    seek(0);
}

void PlaybackSource::setSkips(const std::vector<SkipRange>& ranges) {
    std::vector<SkipRange> sorted;
    for (const SkipRange& r : ranges)
        if (std::isfinite(r.start) && std::isfinite(r.end) && r.end > r.start)
            sorted.push_back({std::max(0.0, r.start), r.end});
    std::sort(sorted.begin(), sorted.end(),
              [](const SkipRange& a, const SkipRange& b) { return a.start < b.start; });
    std::vector<SkipRange> merged;
    for (const SkipRange& r : sorted) {
        if (!merged.empty() && r.start <= merged.back().end)
            merged.back().end = std::max(merged.back().end, r.end);
        else
            merged.push_back(r);
    }
    cuts_.clear();
    const double rate = format_.mSampleRate;
    for (const SkipRange& r : merged) {
        const auto from = static_cast<SInt64>(std::llround((r.start + kSkipEdgeSeconds) * rate));
        const auto to = std::min<SInt64>(
            static_cast<SInt64>(std::llround((r.end - kSkipEdgeSeconds) * rate)), frameCount_);
        // Too short to gain anything once its edges and the crossfade are kept.
        if (to - from > static_cast<SInt64>(crossfadeFrames_) && from < frameCount_)
            cuts_.push_back({from, to});
    }
}

void PlaybackSource::seek(SInt64 memoFrame) {
    position_ = std::clamp<SInt64>(memoFrame, 0, frameCount_);
    nextCut_ = 0;
    while (nextCut_ < cuts_.size() && cuts_[nextCut_].to <= position_)
        ++nextCut_;
    if (nextCut_ < cuts_.size() && cuts_[nextCut_].from < position_) {
        position_ = cuts_[nextCut_].to; // inside the part left out
        ++nextCut_;
    }
    index_ = 0;
    pendingFrames_ = pendingAt_ = 0;
    markCount_ = 0;
    mark(position_);
}

void PlaybackSource::mark(SInt64 memoFrame) {
    marks_[markCount_ % kMarks] = {static_cast<double>(index_), memoFrame};
    ++markCount_;
}

SInt64 PlaybackSource::memoFrameAt(double index) const {
    const std::size_t kept = std::min(markCount_, kMarks);
    for (std::size_t i = 0; i < kept; ++i) {
        const Mark& m = marks_[(markCount_ - 1 - i) % kMarks];
        if (m.index <= index || i + 1 == kept) {
            const double frame = static_cast<double>(m.memoFrame) + std::max(0.0, index - m.index);
            return std::clamp<SInt64>(static_cast<SInt64>(std::llround(frame)), 0, frameCount_);
        }
    }
    return position_;
}

void PlaybackSource::readFile(SInt64 from, UInt32 frames, std::uint8_t* out) {
    UInt32 done = 0;
    if (from < 0) {
        done = static_cast<UInt32>(std::min<SInt64>(-from, frames));
        std::memset(out, 0, static_cast<std::size_t>(done) * bytesPerFrame_);
    }
    if (done < frames && from + done < frameCount_) {
        UInt32 packets = frames - done;
        UInt32 bytes = 0;
        AudioFileReadPackets(file_, false, &bytes, nullptr, from + done, &packets,
                             out + static_cast<std::size_t>(done) * bytesPerFrame_);
        done += packets;
    }
    if (done < frames) {
        const bool unsigned8 = format_.mBitsPerChannel == 8 &&
                               !(format_.mFormatFlags & kLinearPCMFormatFlagIsSignedInteger) &&
                               !(format_.mFormatFlags & kLinearPCMFormatFlagIsFloat);
        std::memset(out + static_cast<std::size_t>(done) * bytesPerFrame_, unsigned8 ? 0x80 : 0,
                    static_cast<std::size_t>(frames - done) * bytesPerFrame_);
    }
}

void PlaybackSource::peek(SInt64 from, UInt32 frames, void* out) {
    readFile(from, frames, static_cast<std::uint8_t*>(out));
}

void PlaybackSource::crossfade(const std::uint8_t* from, std::uint8_t* out, UInt32 frames) const {
    const UInt32 channels = format_.mChannelsPerFrame;
    const UInt32 sample = LinearPCM::sampleBytes(format_);
    for (UInt32 f = 0; f < frames; ++f) {
        const double w = (f + 0.5) / frames;
        for (UInt32 c = 0; c < channels; ++c) {
            const std::size_t at = (static_cast<std::size_t>(f) * channels + c) * sample;
            const double mixed = LinearPCM::read(from + at, format_) * (1 - w) +
                                 LinearPCM::read(out + at, format_) * w;
            LinearPCM::write(out + at, format_, mixed);
        }
    }
}

// At a cut: the first frames left out fade into the first frames played after it.
void PlaybackSource::startCrossfade() {
    const Cut cut = cuts_[nextCut_++];
    readFile(cut.from, crossfadeFrames_, scratch_.data());
    readFile(cut.to, crossfadeFrames_, pending_.data());
    crossfade(scratch_.data(), pending_.data(), crossfadeFrames_);
    pendingAt_ = 0;
    pendingFrames_ = crossfadeFrames_;
    mark(cut.to);
    position_ = std::min(cut.to + crossfadeFrames_, frameCount_);
    // The next cut starts after this one's kept tail, which is longer than the crossfade.
    while (nextCut_ < cuts_.size() && cuts_[nextCut_].from < position_)
        ++nextCut_;
}

UInt32 PlaybackSource::read(void* out, UInt32 frames) {
    auto* dst = static_cast<std::uint8_t*>(out);
    UInt32 done = 0;
    while (done < frames) {
        if (pendingFrames_ > 0) {
            const UInt32 n = std::min(pendingFrames_, frames - done);
            std::memcpy(dst + static_cast<std::size_t>(done) * bytesPerFrame_,
                        pending_.data() + static_cast<std::size_t>(pendingAt_) * bytesPerFrame_,
                        static_cast<std::size_t>(n) * bytesPerFrame_);
            pendingAt_ += n;
            pendingFrames_ -= n;
            done += n;
            index_ += n;
            continue;
        }
        SInt64 limit = frameCount_;
        if (nextCut_ < cuts_.size())
            limit = std::min(limit, cuts_[nextCut_].from);
        if (position_ >= limit) {
            if (nextCut_ < cuts_.size() && position_ < frameCount_) {
                startCrossfade();
                continue;
            }
            break; // the end of the memo
        }
        const auto n = static_cast<UInt32>(std::min<SInt64>(frames - done, limit - position_));
        UInt32 packets = n;
        UInt32 bytes = 0;
        AudioFileReadPackets(file_, false, &bytes, nullptr, position_, &packets,
                             dst + static_cast<std::size_t>(done) * bytesPerFrame_);
        if (packets == 0)
            break; // the file ended early
        position_ += packets;
        done += packets;
        index_ += packets;
    }
    return done;
}

} // namespace tavrel
