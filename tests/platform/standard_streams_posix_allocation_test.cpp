// The diagnostic is written without allocating, since it may report that memory ran out. This
// program replaces the global operator new to prove it, so it is an executable of its own: the
// replacement would otherwise apply to every other test as well.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/standard_streams.h"

namespace {

// While set, any allocation through the global operator new aborts the process.
std::atomic<bool> allocations_abort{false};

}  // namespace

// The test program's own allocator, so that a test can prove code allocates nothing.
void* operator new(std::size_t size) {
  if (allocations_abort.load()) std::abort();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace tollvane {
namespace {

TEST(ReportFailureDeathTest, WritesTheWholeLineWithoutAllocating) {
  const std::string message(300, 'm');  // well past any string's in-place buffer
  ConsoleState state;
  EXPECT_EXIT(
      {
        allocations_abort = true;
        report_failure(state, message);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^tollvane: m{300}\n$");
}

TEST(ReportFailureDeathTest, TheAllocatorReplacementCatchesAnAllocation) {
  // Without this, the test above would pass with an allocator that never aborts.
  EXPECT_DEATH(
      {
        allocations_abort = true;
        static std::string grown;
        grown.assign(300, 'm');
      },
      "");
}

}  // namespace
}  // namespace tollvane
