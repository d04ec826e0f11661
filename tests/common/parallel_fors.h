/*
 * Each functor takes the ParallelFor call shape (count, body) and calls body for each piece in
 * 0..count-1. They differ only in order and threads, so tests can check that results depend on
 * neither.
 */
#pragma once

// Parallel-fors as a host may run them: in reverse, shuffled, or on threads
// that take the next piece as they come free.

#include "common/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace pointillo::test {

struct ReversedFor {
    void operator()(int32_t count, ParallelBody body) const {
        for (int32_t piece = count - 1; piece >= 0; --piece) {
            body(piece);
        }
    }
};

struct ShuffledFor {
    uint32_t seed = 0;
    void operator()(int32_t count, ParallelBody body) const {
        std::vector<int32_t> order(static_cast<size_t>(count));
        std::iota(order.begin(), order.end(), 0);
        // Seeding with seed + count keeps each order repeatable, while different counts get
        // different shuffles.
        std::shuffle(order.begin(), order.end(), std::mt19937(seed + static_cast<uint32_t>(count)));
        for (const int32_t piece : order) {
            body(piece);
        }
    }
};

struct ThreadedFor {
    int32_t threads = 2;
    void operator()(int32_t count, ParallelBody body) const {
        std::atomic<int32_t> next{0};
        std::vector<std::jthread> workers;
        for (int32_t t = 0; t < threads; ++t) {
            // Workers claim pieces from the shared counter, so each index runs exactly once. The
            // jthreads join when destroyed, so the call returns only after every piece is done.
            workers.emplace_back([&] {
                for (int32_t piece = next++; piece < count; piece = next++) {
                    body(piece);
                }
            });
        }
    }
};

} // namespace pointillo::test
