#pragma once

// Counts `operator new` calls made on threads other than the one that started counting: with
// a stepped or real device, those are the device and queue callback threads, which must never
// allocate. Linking AllocationCounter.cpp replaces the global allocation functions, so only
// programs that count link it.
namespace tavrel::testing::allocations {

// Starts counting from zero; the calling thread's own allocations are not counted.
void start();
// Stops counting and returns how many allocations other threads made since start().
long stop();

} // namespace tavrel::testing::allocations
