// Out of memory cannot be had on demand, so this binary's allocator can be
// told to fail: every change to the store is run with its first, second,
// third... allocation failing, until it succeeds, and after each failure the
// text must be exactly as it was.

#include "LineStore.h"
#include "StoreText.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <string>

namespace {

// How many more allocations succeed; negative for no limit.
long allocationsLeft = -1;

// A text of several chunks, with Typed on its last line.
LineStore SomeText(const std::string& Typed)
{
    LineStore store;
    for (int i = 0; i < 4000; ++i) {
        store.AppendLine("c:\\dir" + std::to_string(i / 100) + "\\file" + std::to_string(i) +
                         std::string(static_cast<std::size_t>(i % 40), 'x'));
    }
    store.Insert(store.End(), Typed);
    return store;
}

void FailsWholeOrNotAtAll(const std::function<void(LineStore&)>& Change,
                          const std::string& Typed = "typed")
{
    LineStore expected = SomeText(Typed);
    Change(expected);
    const std::string after = Whole(expected);
    for (long failAt = 0;; ++failAt) {
        LineStore store = SomeText(Typed);
        const std::string before = Whole(store);
        allocationsLeft = failAt;
        try {
            Change(store);
            allocationsLeft = -1;
            EXPECT_EQ(Whole(store), after);
            return;
        } catch (const std::bad_alloc&) {
            allocationsLeft = -1;
        }
        ASSERT_EQ(Whole(store), before) << "with allocation " << failAt << " failing";
        ASSERT_EQ(store.ByteCount(), before.size());
    }
}

TEST(LineStoreOutOfMemory, ReplaceAcrossChunksAppliesWholeOrNotAtAll)
{
    FailsWholeOrNotAtAll([](LineStore& Store) {
        Store.Replace(Pos(100, 3), Pos(3900, 5), "new\r\ntext");
    });
}

TEST(LineStoreOutOfMemory, TypingOnTheLastLineAppliesWholeOrNotAtAll)
{
    FailsWholeOrNotAtAll([](LineStore& Store) { Store.Insert(Store.End(), "more\n"); });
}

TEST(LineStoreOutOfMemory, AppendsApplyWholeOrNotAtAll)
{
    FailsWholeOrNotAtAll([](LineStore& Store) { Store.AppendLine("behind typed text"); });
    FailsWholeOrNotAtAll([](LineStore& Store) { Store.AppendLine(std::string(70000, 'L')); });
    FailsWholeOrNotAtAll([](LineStore& Store) { Store.AppendLine("two\r\nlines"); });
    FailsWholeOrNotAtAll([](LineStore& Store) { Store.AppendLine("into an empty last line"); }, "");
}

} // namespace

// The replaced operator new allocates with malloc, so free is the matching
// release; GCC cannot see the pair once it inlines them in optimised builds.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t Size)
{
    if (allocationsLeft == 0) {
        throw std::bad_alloc();
    }
    if (allocationsLeft > 0) {
        --allocationsLeft;
    }
    if (void* memory = std::malloc(Size == 0 ? 1 : Size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* Memory) noexcept
{
    std::free(Memory);
}

void operator delete(void* Memory, std::size_t) noexcept
{
    std::free(Memory);
}
