#pragma once

#include <cstddef>

// Counts the bytes the program asks of the global operator new while one counter is
// alive. The foundation test program replaces the global allocation functions for
// this, so a test can bound what an operation costs in memory rather than in time.
class AllocationCounter {
  public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter(const AllocationCounter&) = delete;
    AllocationCounter& operator=(const AllocationCounter&) = delete;

    // Bytes requested since the counter was made, freed or not.
    std::size_t bytes() const;
};
