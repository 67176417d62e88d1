#pragma once

#include "platform/audio/AudioQueue.h"

// A started 16-bit input queue on the installed backend that hands every buffer straight back.
AudioQueueRef startToneQueue(UInt32 channels, double sampleRate);
