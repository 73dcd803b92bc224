#include "platform/base/uniquefd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <utility>

namespace
{

bool isOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

int openNull()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

} // namespace

// Every hand-over leaves exactly one owner; the descriptor closes when the last one lets go.
TEST(UniqueFd, OwnershipMovesAndEachDescriptorClosesOnce)
{
    const int first = openNull();
    const int second = openNull();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    {
        UniqueFd a(first);
        UniqueFd b(std::move(a));
        EXPECT_FALSE(a.isValid());
        EXPECT_EQ(b.get(), first);

        UniqueFd c(second);
        c = std::move(b); // c's own descriptor goes, b's comes
        EXPECT_FALSE(isOpen(second));
        EXPECT_TRUE(isOpen(first));
        EXPECT_FALSE(b.isValid());
        EXPECT_EQ(c.get(), first);
    }
    EXPECT_FALSE(isOpen(first));
}

TEST(UniqueFd, ReleaseHandsTheDescriptorOverAndCloseReportsItsOutcome)
{
    const int fd = openNull();
    ASSERT_GE(fd, 0);
    {
        UniqueFd held(fd);
        EXPECT_EQ(held.release(), fd);
        EXPECT_FALSE(held.isValid());
    }
    EXPECT_TRUE(isOpen(fd));

    UniqueFd again(fd);
    EXPECT_TRUE(again.close());
    EXPECT_FALSE(again.isValid());
    EXPECT_FALSE(isOpen(fd));
    EXPECT_TRUE(again.close()) << "nothing held, nothing to fail";

    // A number past any descriptor limit is no open file: its close fails and says so.
    UniqueFd stale(1 << 30);
    EXPECT_FALSE(stale.close());
    EXPECT_FALSE(stale.isValid());
}
