#pragma once

#include <condition_variable>
#include <mutex>

namespace uistats {

// Counts running tasks: Add before a task starts, Done once when it ends; Wait blocks until
// the count is back to zero. Reusable for any number of rounds.
class WaitGroup {
  public:
    void Add(int n);
    void Done();
    void Wait();

  private:
    std::mutex mu_;
    std::condition_variable zero_;
    int count_ = 0;
};

}  // namespace uistats
